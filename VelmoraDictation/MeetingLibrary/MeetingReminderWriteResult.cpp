/*
 * Tallies the outcomes of a reminders run by disposition and turns a disposition into its text;
 * each count scans the list anew, so it follows the outcomes as they stand.
 */
#include "MeetingReminderWriteResult.h"

#include <algorithm>

namespace vrell {
namespace {

qsizetype countOf(const QList<MeetingReminderOutcome> &outcomes, MeetingReminderDisposition disposition)
{
    return std::ranges::count_if(
        outcomes, [disposition](const MeetingReminderOutcome &outcome) { return outcome.disposition == disposition; });
}

} // namespace

QString MeetingReminderDispositions::rawValue(MeetingReminderDisposition disposition)
{
    switch (disposition) {
    case MeetingReminderDisposition::created:
        return QStringLiteral("created");
    case MeetingReminderDisposition::alreadyExists:
        return QStringLiteral("alreadyExists");
    case MeetingReminderDisposition::failed:
        return QStringLiteral("failed");
    }
    // Each enumerator returns above, so only a value outside the enum gets here. With no default
    // case the compiler can warn when an enumerator is added without its text.
    Q_UNREACHABLE();
}

qsizetype MeetingReminderWriteResult::createdCount() const
{
    return countOf(outcomes, MeetingReminderDisposition::created);
}

qsizetype MeetingReminderWriteResult::existingCount() const
{
    return countOf(outcomes, MeetingReminderDisposition::alreadyExists);
}

qsizetype MeetingReminderWriteResult::failedCount() const
{
    return countOf(outcomes, MeetingReminderDisposition::failed);
}

} // namespace vrell
