#pragma once

#include "Clock.h"
#include "Platform/PortalShortcutKeys.h"

#include <QList>
#include <QObject>
#include <functional>

namespace vrell {

// One session of a desktop's global-shortcuts portal: the shortcuts it binds
// and their presses and releases. Keys that reach the desktop while a
// session is replaced are never told, so what changes often binds in a
// session of its own.
class PortalShortcutSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The session bus has the portal.
    virtual bool isAvailable() const = 0;
    // Replaces the bound shortcuts; none ends the session. A request made
    // while one is under way waits for it, and only the newest one is made.
    virtual void bind(const QList<PortalShortcut> &shortcuts) = 0;
    // Ends the session, also one a request under way is still making.
    virtual void close() = 0;
    // Runs `then` once `moment` has passed and every signal that reached
    // this process by then has been told; not when `context` is gone first.
    virtual void afterSignalsArrivedBy(Clock::MonotonicTime moment, QObject *context, std::function<void()> then) = 0;
    // The time on the clock the signals' arrivals are told in.
    virtual Clock::MonotonicTime now() const = 0;

signals:
    // The desktop bound (true) or refused (false) the newest shortcuts.
    void bound(bool succeeded);
    // The desktop ended the session (its portal went away or closed it): no
    // key is told until the shortcuts are bound again, which the session
    // does by itself when the portal returns.
    void closed();
    // `arrivedAt`: when the signal reached this process, in nanoseconds on
    // the monotonic clock.
    void activated(const QString &id, quint64 timestamp, quint64 arrivedAt);
    void deactivated(const QString &id, quint64 timestamp, quint64 arrivedAt);
};

} // namespace vrell
