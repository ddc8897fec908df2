#pragma once

#include <QHash>
#include <initializer_list>

typedef struct _XDisplay Display;

namespace vrell {

// A private X11 display connection that receives XInput2 raw events of the
// whole session from the root window.
class X11RawInput {
public:
    X11RawInput() = default;
    ~X11RawInput();
    X11RawInput(const X11RawInput &) = delete;
    X11RawInput &operator=(const X11RawInput &) = delete;

    // Opens the connection and selects these raw event types (XI_Raw…);
    // false when there is no X11 session or no XInput 2.2.
    bool open(std::initializer_list<int> rawEventTypes);
    void close();

    Display *display() const { return m_display; }
    int extensionOpcode() const { return m_opcode; }
    // Whether a device is an XTEST device: synthetic input, ours or a tool's.
    bool isXTestDevice(int deviceId);

private:
    Display *m_display = nullptr;
    int m_opcode = 0;
    QHash<int, bool> m_xtestDevices;
};

} // namespace vrell
