#pragma once

#include "CancellationToken.h"
#include "MeetingReminderWriteResult.h"
#include "MeetingRemindersAdapter.h"
#include "Meetings/MeetingModels.h"

#include <functional>
#include <memory>

namespace vrell {

// Copies the action items of a stored meeting into a reminders list the user
// picked, once per account, meeting and action item: each reminder carries a
// marker made of the three, and one lookup before anything is written finds
// the items already copied (in any list). Main thread only.
class RemindersWriteBack {
public:
    explicit RemindersWriteBack(std::shared_ptr<MeetingRemindersAdapter> adapter);

    // True while a run is between its list check and its end.
    bool isWriting() const { return m_state->isWriting; }

    // Writes the selected items of the record's notes into the list. The
    // outcomes follow the notes' order; a failed item does not end the run.
    // Throws RemindersWriteBackError, CancelledError (the task cancelled or
    // `isCurrent` false; reminders made so far stay) or an adapter error.
    QCoro::Task<MeetingReminderWriteResult> addSelected(QString accountID, MeetingRecord record,
                                                        QSet<QUuid> actionItemIDs, QString listID,
                                                        bool explicitUserAction, std::function<bool()> isCurrent,
                                                        CancellationToken token = {}) const;
    // The writable lists by source title, title and id.
    QCoro::Task<QList<MeetingReminderList>> writableLists(bool explicitUserAction) const;

    // "velmora-vrell-action://v1/" and the SHA-256 of the framed version,
    // account, meeting and action item, in lower-case hex.
    static QString marker(const QString &accountID, const QUuid &meetingID, const QUuid &actionItemID);
    // The reminder's notes: where it came from, its owner, the evidence, the
    // due text as said and the transcript segments behind it.
    static QString notes(const MeetingActionItem &item, const MeetingRecord &record);

private:
    // Shared with running write runs, which may outlive their owner.
    struct State {
        std::shared_ptr<MeetingRemindersAdapter> adapter;
        bool isWriting = false;
    };

    static QCoro::Task<QList<MeetingReminderList>> listsOf(std::shared_ptr<State> state, bool explicitUserAction);

    std::shared_ptr<State> m_state;
};

} // namespace vrell
