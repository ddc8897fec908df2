#pragma once

#include "Platform/KeyEventSource.h"
#include "X11RawInput.h"

#include <QHash>
#include <QSet>
#include <memory>

class QSocketNotifier;
namespace vrell {

class Clock;
class SyntheticEventLedger;

// Key events of the whole X11 session from XInput2 raw events on the root
// window, read on a private display connection serviced by the Qt event
// loop. Raw events carry no modifier state, so the flags are rebuilt from
// the modifier keys seen going down and up.
class X11KeyEventSource final : public KeyEventSource {
public:
    X11KeyEventSource(SyntheticEventLedger &ledger, const Clock &clock);
    ~X11KeyEventSource() override;

    bool canListen() const override;
    bool install(KeyListenMode mode, Handler handler) override;
    void remove() override;
    bool isInstalled() const override;
    bool isEnabled() const override;
    bool reenable() override;

private:
    void readEvents();
    void handleRawKey(int sourceDevice, quint8 keycode, bool isPress, bool isRepeat, quint64 time);
    quint64 currentFlags() const;

    SyntheticEventLedger &m_ledger;
    const Clock &m_clock;
    X11RawInput m_input;
    std::unique_ptr<QSocketNotifier> m_notifier;
    Handler m_handler;
    QSet<quint8> m_keysDown;
    bool m_capsLockOn = false;
};

} // namespace vrell
