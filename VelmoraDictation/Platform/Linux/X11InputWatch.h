#pragma once

#include "Platform/InputWatch.h"
#include "X11RawInput.h"

#include <QSet>
#include <memory>

class QSocketNotifier;
namespace vrell {

class Clock;
class SyntheticEventLedger;
class Workspace;

// Watches the whole X11 session through XInput2 raw key and button presses
// and the window manager's active-window property (which names the window
// itself), on a private display connection serviced by the Qt event loop. Our own synthetic keys are told
// apart through the ledger; a click lands on our own panel when a window of
// this process that never takes focus is under the pointer.
class X11InputWatch final : public InputWatch {
public:
    X11InputWatch(SyntheticEventLedger &ledger, const Clock &clock, const Workspace &workspace);
    ~X11InputWatch() override;

    void start(Handler handler) override;
    void stop() override;
    // As the window manager named it when the watch started, or since.
    QString activeWindow() const override { return m_activeWindow; }

private:
    bool open();
    void readEvents();
    void handleRawKey(int sourceDevice, quint8 keycode, bool isPress);
    QString readActiveWindow() const;
    static bool pointerIsOnOwnPanel();

    SyntheticEventLedger &m_ledger;
    const Clock &m_clock;
    const Workspace &m_workspace;
    X11RawInput m_input;
    unsigned long m_activeWindowAtom = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    Handler m_handler;
    QString m_activeWindow;
    QSet<quint16> m_modifiersDown;
};

} // namespace vrell
