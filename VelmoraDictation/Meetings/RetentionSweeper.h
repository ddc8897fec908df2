#pragma once

#include <QList>
#include <QUuid>

namespace vrell {

class MeetingStore;

struct RetentionSweepResult {
    // Meetings whose recording was removed, in library order.
    QList<QUuid> removedRecordingIDs;
    // Files the abandoned-audio sweep removed.
    qint64 removedAbandonedFileCount = 0;

    friend bool operator==(const RetentionSweepResult &, const RetentionSweepResult &) = default;
};

// Removes meeting audio the user's retention setting no longer allows: the
// kept recording of every finished meeting past its expiry, the leftover
// audio of finished meetings that kept none, then old audio no record
// accounts for. Records stay; only audio goes. Runs on the store's thread.
namespace RetentionSweeper {

// `retentionDays` is clamped to 1...365; `now` is seconds since 2001-01-01
// UTC; `abandonedAfter` is the age in seconds of abandoned audio (negative
// counts as 0, not finite as one day). Every meeting is tried: the first
// failure is thrown after the others and the abandoned-audio sweep ran.
RetentionSweepResult sweep(MeetingStore &store, int retentionDays, double now, double abandonedAfter);

} // namespace RetentionSweeper
} // namespace vrell
