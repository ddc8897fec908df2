#pragma once

#include "CancellationToken.h"
#include "MeetingReminderList.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

namespace vrell {

// The reminders store as the write-back uses it. Called and resumed on the
// main thread.
class MeetingRemindersAdapter {
public:
    virtual ~MeetingRemindersAdapter() = default;

    // Whether reminders may be read and written.
    virtual bool hasFullAccess() = 0;
    // The lists that accept new reminders, in the store's order.
    virtual QCoro::Task<QList<MeetingReminderList>> writableLists() = 0;
    // Marker to reminder id for every reminder of every list, done or not,
    // that carries one of `markers`; with several, the smallest id in plain
    // string order. A lookup that cannot finish throws RemindersWriteBackError
    // (lookupFailed); a cancelled one stops the store's request and throws
    // CancelledError.
    virtual QCoro::Task<QHash<QString, QString>> existingReminders(QSet<QString> markers, CancellationToken token) = 0;
    // The id of the new reminder. A list that is gone or read-only throws
    // RemindersWriteBackError (listUnavailable).
    virtual QCoro::Task<QString> createReminder(QString title, QString notes, QString marker, QString listID) = 0;
};

} // namespace vrell
