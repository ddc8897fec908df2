/*
 * Asks three D-Bus questions at once and joins their replies into one yes or no. Each round counts
 * down its open questions, and the last reply settles the answer and signals a change. Reading the
 * answer on the owning thread starts the next round, so the rounds are driven by the readers and
 * not by a timer.
 */
#include "WaylandTypingAccess.h"

#include "GlobalShortcutsPortal.h"
#include "PortalRequest.h"
#include "RemoteDesktopPortal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QThread>

namespace vrell {
namespace {

// As long as the blocking questions were allowed before.
constexpr int answerTimeout = 2000;

QDBusMessage versionQuestion(const char *interface)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        QString::fromLatin1(PortalRequest::service), QString::fromLatin1(PortalRequest::path),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(interface) << QStringLiteral("version");
    return get;
}

bool versionAnswered(const QDBusPendingCall &call)
{
    const QDBusPendingReply<QDBusVariant> reply = call;
    // An error reply, which a missing portal or a timeout gives, counts as no, and so does version
    // 0.
    return !reply.isError() && reply.value().variant().toUInt() >= 1;
}

bool addressAnswered(const QDBusPendingCall &call)
{
    const QDBusPendingReply<QString> reply = call;
    return !reply.isError() && !reply.value().isEmpty();
}

} // namespace

WaylandTypingAccess::WaylandTypingAccess(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    ask();
}

bool WaylandTypingAccess::latest()
{
    // Elsewhere than its own thread it only tells what it knows.
    if (QThread::currentThread() != thread())
        return m_answer.value_or(false);
    // Waiting also delivers each watcher's finished signal, so the last one has run settle() and
    // set m_answer when the loop ends.
    if (!m_answer) {
        for (auto *watcher : findChildren<QDBusPendingCallWatcher *>())
            watcher->waitForFinished();
    }
    // One round at a time: while replies are still due, a reading returns the previous answer and
    // asks nothing.
    if (m_unanswered == 0)
        ask();
    return m_answer.value_or(false);
}

void WaylandTypingAccess::ask()
{
    const QList<std::pair<QDBusMessage, bool (*)(const QDBusPendingCall &)>> questions{
        {versionQuestion(GlobalShortcutsPortal::interface), versionAnswered},
        {versionQuestion(RemoteDesktopPortal::interface), versionAnswered},
        {QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
         addressAnswered},
    };
    m_unanswered = int(questions.size());
    m_allAnswered = true;
    for (const auto &asked : questions) {
        const auto answered = asked.second;
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(asked.first, answerTimeout), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, answered] {
            watcher->deleteLater();
            // Reparented away, so a wait for the first answer skips it.
            watcher->setParent(nullptr);
            // One failed reply decides the round: yes, no, yes gives no, whatever order they come
            // in.
            m_allAnswered = m_allAnswered && answered(*watcher);
            if (--m_unanswered == 0)
                settle();
        });
    }
}

void WaylandTypingAccess::settle()
{
    // The first answer is compared with itself, so it is never signalled as a change; a later yes
    // after no is.
    const bool before = m_answer.value_or(m_allAnswered);
    m_answer = m_allAnswered;
    if (*m_answer != before)
        emit changed();
}

} // namespace vrell
