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
// session is replaced is lost. Keys arrive at the time of the clock given.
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
    // At once, unless the test holds the answers back.
    void afterSignalsSent(QObject *context, std::function<void()> then) override
    {
        if (!holdSignalAnswers) {
            then();
            return;
        }
        m_signalAnswers.append({context, std::move(then)});
    }
    // The desktop answers every question held back.
    void answerSignalQuestions()
    {
        const auto answers = std::exchange(m_signalAnswers, {});
        for (const auto &[context, then] : answers) {
            if (context)
                then();
        }
    }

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
    bool holdSignalAnswers = false;
    QList<QList<PortalShortcut>> requests;

private:
    bool tell(qsizetype index, void (PortalShortcutSession::*signal)(const QString &, quint64, quint64))
    {
        if (!m_answered || index >= m_bound.size())
            return false;
        const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
            m_clock.monotonicNow().time_since_epoch());
        emit(this->*signal)(m_bound[index].id, 0, quint64(now.count()));
        return true;
    }

    const Clock &m_clock;
    QList<PortalShortcut> m_bound;
    bool m_answered = true;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_signalAnswers;
};

} // namespace vrell::testing
