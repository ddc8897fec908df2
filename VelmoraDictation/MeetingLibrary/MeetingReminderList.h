#pragma once

#include <QString>

namespace vrell {

// One writable reminders list the user may pick; identity is `id`.
struct MeetingReminderList {
    QString id;
    QString title;
    // The account or place that holds the list.
    QString sourceTitle;

    friend bool operator==(const MeetingReminderList &, const MeetingReminderList &) = default;
};

} // namespace vrell
