#pragma once

#include "Clock.h"
#include "Platform/PortalShortcutSession.h"

#include <QPointer>
#include <QStringList>
#include <utility>

namespace vrell::testing {

// Test double of one global-shortcuts portal session, answering when the
// test says so. Like the desktop, it tells a key only while its shortcut is
// bound and no request is under way: a key that reaches the desktop while a
// session is replaced is lost. Keys arrive at the time of the clock given,
// and what waits for a moment runs once that clock has passed it.
class FakePortalShortcutSession final : public PortalShortcutSession {
public:
    explicit FakePortalShortcutSession(const Clock &clock)
        : m_clock(clock)
    {
    }

    bool isAvailable() const override { return available; }
    void bind(const QList<PortalShortcut> &shortcuts) override
    {
        requests.append(shortcuts);
        m_answered = false;
    }
    void close() override { bind({}); }
    // Once the clock has passed the moment: at a signal told after it, or
    // when the test says that time has passed.
    void afterSignalsArrivedBy(Clock::MonotonicTime moment, QObject *context, std::function<void()> then) override
    {
        m_waits.append({moment, context, std::move(then)});
        runWaitsBefore(m_clock.monotonicNow(), true);
    }
    // Time has passed without a signal: what waited for it runs.
    Clock::MonotonicTime now() const override { return m_clock.monotonicNow(); }
    void timePassed() { runWaitsBefore(m_clock.monotonicNow(), true); }

    // Finishes the newest request as the desktop would.
    void answer(bool succeeded = true)
    {
        if (m_answered)
            return;
        m_answered = true;
        m_bound = succeeded ? requests.last() : QList<PortalShortcut>();
        emit bound(succeeded);
    }
    bool isAnswered() const { return m_answered; }
    QStringList boundIds() const
    {
        QStringList ids;
        for (const PortalShortcut &shortcut : m_bound)
            ids.append(shortcut.id);
        return ids;
    }

    // The user presses or releases the key of a bound shortcut (by its place
    // in the bound list); false when the desktop tells nobody.
    bool press(qsizetype index) { return tell(index, &PortalShortcutSession::activated); }
    bool release(qsizetype index) { return tell(index, &PortalShortcutSession::deactivated); }
    // The desktop ends the session, as when its portal goes away.
    void end()
    {
        m_bound.clear();
        emit closed();
    }
    // The portal is back and the session binds the newest shortcuts again.
    void bindAgain()
    {
        m_answered = true;
        m_bound = requests.last();
        emit bound(true);
    }

    bool available = true;
    QList<QList<PortalShortcut>> requests;
    // The desktop has said something that is still on its way to us: what
    // waits for the signals arrived by a moment waits for it as well.
    bool newsOnItsWay = false;

private:
    bool tell(qsizetype index, void (PortalShortcutSession::*signal)(const QString &, quint64, quint64))
    {
        if (!m_answered || index >= m_bound.size())
            return false;
        // Whatever waited for a moment before this signal has run by now.
        runWaitsBefore(m_clock.monotonicNow(), false);
        const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
            m_clock.monotonicNow().time_since_epoch());
        emit(this->*signal)(m_bound[index].id, 0, quint64(now.count()));
        return true;
    }
    // The waits for a moment before `now` (or at it, when `reached`).
    void runWaitsBefore(Clock::MonotonicTime now, bool reached)
    {
        if (newsOnItsWay)
            return;
        QList<Wait> due;
        for (qsizetype index = 0; index < m_waits.size();) {
            if (m_waits[index].moment < now || (reached && m_waits[index].moment == now))
                due.append(m_waits.takeAt(index));
            else
                ++index;
        }
        for (const Wait &wait : due) {
            if (wait.context)
                wait.then();
        }
    }

    const Clock &m_clock;
    QList<PortalShortcut> m_bound;
    bool m_answered = true;
    struct Wait {
        Clock::MonotonicTime moment;
        QPointer<QObject> context;
        std::function<void()> then;
    };
    QList<Wait> m_waits;
};

} // namespace vrell::testing
