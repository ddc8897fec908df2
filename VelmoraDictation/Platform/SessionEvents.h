#pragma once

#include <QObject>

namespace vrell {

// The desktop session's comings and goings: sleep and wake, the user's
// session leaving or returning to the front, and the screen locking and
// unlocking. Signals arrive on the main thread.
class SessionEvents : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts listening; sources that are missing stay silent.
    virtual void start() = 0;

signals:
    void willSleep();
    void didWake();
    void sessionResignedActive();
    void sessionBecameActive();
    void screenLocked();
    void screenUnlocked();
};

} // namespace vrell
