#pragma once

#include "X11Connection.h"

#include <QHash>
#include <initializer_list>

namespace vrell {

// A private X11 display connection that receives XInput2 raw events of the
// whole session from the root window.
class X11RawInput {
public:
    // Opens the connection and selects these raw event types (XI_Raw…);
    // false when there is no X11 session or no XInput 2.2.
    bool open(std::initializer_list<int> rawEventTypes);
    void close();

    Display *display() const { return m_connection.display(); }
    int extensionOpcode() const { return m_opcode; }
    // Whether a device is an XTEST device: synthetic input, ours or a tool's.
    bool isXTestDevice(int deviceId);

private:
    X11Connection m_connection;
    int m_opcode = 0;
    QHash<int, bool> m_xtestDevices;
};

} // namespace vrell
