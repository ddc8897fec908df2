#pragma once

#include "CalendarStoreQueue.h"
#include "MeetingRemindersAdapter.h"

#include <memory>

namespace vrell {

// Reminders on the desktop's calendar store: a reminder is a task in a
// writable task list, its marker the task's link. Every call runs on the
// store's worker.
class DesktopMeetingRemindersAdapter final : public MeetingRemindersAdapter {
public:
    explicit DesktopMeetingRemindersAdapter(std::shared_ptr<CalendarStoreQueue> queue);

    bool hasFullAccess() override;
    QCoro::Task<QList<MeetingReminderList>> writableLists() override;
    QCoro::Task<QHash<QString, QString>> existingReminders(QSet<QString> markers, CancellationToken token) override;
    QCoro::Task<QString> createReminder(QString title, QString notes, QString marker, QString listID) override;

private:
    std::shared_ptr<CalendarStoreQueue> m_queue;
};

} // namespace vrell
