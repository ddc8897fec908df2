#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace vrell {

// What happened to one selected action item.
enum class MeetingReminderDisposition { created, alreadyExists, failed };

namespace MeetingReminderDispositions {

// "created", "alreadyExists", "failed".
QString rawValue(MeetingReminderDisposition disposition);

} // namespace MeetingReminderDispositions

// The result for one action item; identity is `actionItemID`.
struct MeetingReminderOutcome {
    QUuid actionItemID;
    // Present for created and already present reminders.
    std::optional<QString> reminderID;
    MeetingReminderDisposition disposition = MeetingReminderDisposition::failed;
    // Present only for failed items.
    std::optional<QString> errorMessage;

    friend bool operator==(const MeetingReminderOutcome &, const MeetingReminderOutcome &) = default;
};

// The outcomes of one run, in the order of the action items in the notes.
struct MeetingReminderWriteResult {
    QList<MeetingReminderOutcome> outcomes;

    qsizetype createdCount() const;
    qsizetype existingCount() const;
    qsizetype failedCount() const;

    friend bool operator==(const MeetingReminderWriteResult &, const MeetingReminderWriteResult &) = default;
};

} // namespace vrell
