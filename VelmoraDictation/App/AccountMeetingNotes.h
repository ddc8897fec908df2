#pragma once

#include "AsyncEvent.h"
#include "MeetingNotes/MeetingNotesHub.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <map>
#include <memory>

namespace vrell {

class AccountDictation;

// The meeting notes coordinators the shell holds: the installed account's,
// wired to that account's dictation and acted on from the status menu, and
// those of the accounts before it, each invalidated when it is retired, kept
// until its shut-down has ended and then deleted. Main thread only.
class AccountMeetingNotes final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~AccountMeetingNotes() override;

    // Makes `coordinator` (none while the application has no meeting notes)
    // the current one; its shortcut is `dictation`'s meeting shortcut.
    void install(std::unique_ptr<MeetingNotesHub> coordinator, AccountDictation &dictation);
    MeetingNotesHub *current() const { return m_current.get(); }
    // Retires the current coordinator, when there is one, and starts its
    // shut-down; `accountKey` names its account in warnings.
    void retire(const QString &accountKey);
    // Deletes the current and the retired coordinators at once.
    void clear();

    // The status menu's meeting row: starts, reviews the consent, cancels or
    // stops, by the current coordinator's phase.
    void toggle();
    void decline();

    // One event per retired coordinator still held, set when its shut-down has ended.
    QList<AsyncEvent> shutdowns() const;
    // The accounts whose meeting notes have not finished shutting down.
    QStringList unfinishedAccounts() const;
    std::size_t retiringCount() const { return m_retiring.size(); }

    // Ends once every one of `shutdowns` has been set.
    static QCoro::Task<void> allEnded(QList<AsyncEvent> shutdowns);

signals:
    // After each phase change of the current coordinator, on a later turn.
    void phaseChanged();
    // The current coordinator asks for the meeting notes workspace.
    void openRequested();

private:
    struct Retiring {
        std::unique_ptr<MeetingNotesHub> coordinator;
        AsyncEvent done;
        QString accountKey;
    };

    static QCoro::Task<void> shutDown(QPointer<AccountMeetingNotes> self, QUuid key, MeetingNotesHub *coordinator,
                                      AsyncEvent done);

    std::unique_ptr<MeetingNotesHub> m_current;
    std::map<QUuid, Retiring> m_retiring;
};

} // namespace vrell
