/*
 * Keeps one current coordinator and a map of retired ones that are still shutting down. retire()
 * moves the current one into the map and starts shutDown(), which sets the entry's event and then
 * drops the entry. Callers wait on copies of those events, so the copies must share one state.
 */
#include "AccountMeetingNotes.h"

#include "App/AccountDictation.h"

#include <QLoggingCategory>
#include <qcoro/qcorofuture.h>

namespace vrell {
namespace {

Q_LOGGING_CATEGORY(meetingNotesLog, "vrell.shell")

} // namespace

AccountMeetingNotes::~AccountMeetingNotes()
{
    clear();
}

void AccountMeetingNotes::install(std::unique_ptr<MeetingNotesHub> coordinator, AccountDictation &dictation)
{
    // Assigning deletes a coordinator still held here without a shut-down, so retire() has to come
    // first.
    m_current = std::move(coordinator);
    if (!m_current)
        return;
    QPointer<AccountMeetingNotes> self(this);
    m_current->setOnOpenMeetingNotes([self] {
        if (self)
            emit self->openRequested();
    });
    // The dictation can keep this action after the coordinator is deleted; the guarded pointer
    // then makes the shortcut do nothing.
    QPointer<MeetingNotesHub> current(m_current.get());
    dictation.setOnMeetingShortcut([current] {
        if (current)
            current->handleShortcut();
    });
    connect(m_current.get(), &MeetingNotesHub::phaseChanged, this, &AccountMeetingNotes::phaseChanged,
            Qt::QueuedConnection);
}

void AccountMeetingNotes::retire(const QString &accountKey)
{
    if (!m_current)
        return;
    std::unique_ptr<MeetingNotesHub> coordinator = std::move(m_current);
    // Disconnected before invalidate(), so phase changes made while it shuts down are not passed
    // on as the current coordinator's.
    disconnect(coordinator.get(), nullptr, this, nullptr);
    coordinator->invalidate();

    // A fresh key, because the same account can be retired again before its earlier shut-down has
    // ended.
    const QUuid key = QUuid::createUuid();
    MeetingNotesHub *retired = coordinator.get();
    AsyncEvent done;
    // The entry must exist before shutDown() is called: a QCoro task starts at once and may reach
    // its end, where it looks the entry up, without waiting.
    m_retiring.emplace(key, Retiring{std::move(coordinator), done, accountKey});
    shutDown(this, key, retired, done);
}

void AccountMeetingNotes::clear()
{
    m_current.reset();
    m_retiring.clear();
}

void AccountMeetingNotes::toggle()
{
    if (!m_current)
        return;
    switch (m_current->phase()) {
    case MeetingCoordinatorPhase::idle:
        m_current->requestManualStart(false);
        return;
    case MeetingCoordinatorPhase::offered:
        m_current->showConsent(true);
        return;
    case MeetingCoordinatorPhase::preparing:
        // While models are being prepared, the preparation and the consent are both withdrawn;
        // later in this phase stop() is used.
        if (m_current->preparingModels()) {
            m_current->cancelPreparation();
            m_current->declineConsent();
        } else {
            m_current->stop();
        }
        return;
    case MeetingCoordinatorPhase::recording:
        m_current->stop();
        return;
    case MeetingCoordinatorPhase::finishing:
        return;
    }
}

void AccountMeetingNotes::decline()
{
    if (m_current)
        m_current->declineConsent();
}

QList<AsyncEvent> AccountMeetingNotes::shutdowns() const
{
    QList<AsyncEvent> events;
    for (const auto &[key, entry] : m_retiring)
        events.append(entry.done);
    return events;
}

QStringList AccountMeetingNotes::unfinishedAccounts() const
{
    QStringList accounts;
    for (const auto &[key, entry] : m_retiring) {
        if (!entry.done.isSet())
            accounts.append(entry.accountKey);
    }
    return accounts;
}

QCoro::Task<void> AccountMeetingNotes::allEnded(QList<AsyncEvent> shutdowns)
{
    // Waiting in turn takes as long as the slowest event, and an empty list ends at once.
    for (const AsyncEvent &event : shutdowns) {
        QFuture<void> finished = event.future();
        co_await finished;
    }
}

QCoro::Task<void> AccountMeetingNotes::shutDown(QPointer<AccountMeetingNotes> self, QUuid key,
                                                MeetingNotesHub *coordinator, AsyncEvent done)
{
    try {
        QCoro::Task<void> shutdown = coordinator->shutdown();
        co_await shutdown;
    } catch (const std::exception &error) {
        qCWarning(meetingNotesLog) << "A meeting notes shut-down failed:" << error.what();
    }
    // Set after a failure too, and before the check of `self`, since sign-in and quitting wait on
    // copies of this event.
    done.set();
    if (!self)
        co_return;
    // Looked up again because clear() may have emptied the map during the wait.
    const auto found = self->m_retiring.find(key);
    if (found != self->m_retiring.end()) {
        // Deleted on a later turn: this coroutine came from one of its tasks.
        found->second.coordinator.release()->deleteLater();
        self->m_retiring.erase(found);
    }
}

} // namespace vrell
