/*
 * Walks the library's records once, removing recordings that are due, then sweeps old audio
 * without a record. Each step runs through one wrapper that holds on to the first exception, so
 * the work continues and the caller still learns of the failure. When it throws, the result is
 * lost although some removals may have taken effect.
 */
#include "RetentionSweeper.h"

#include "MeetingStore.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace vrell::RetentionSweeper {
namespace {

constexpr double secondsPerDay = 86'400;

double abandonedAge(double abandonedAfter)
{
    // Tested first because std::max would let NaN through, and the cutoff would then be NaN as
    // well.
    if (!std::isfinite(abandonedAfter))
        return secondsPerDay;
    return std::max(abandonedAfter, 0.0);
}

} // namespace

RetentionSweepResult sweep(MeetingStore &store, int retentionDays, double now, double abandonedAfter)
{
    const double retention = double(std::clamp(retentionDays, 1, 365)) * secondsPerDay;
    RetentionSweepResult result;
    std::exception_ptr firstFailure;
    // One meeting that cannot be swept must not keep every later meeting's
    // audio past the user's setting.
    const auto attempt = [&firstFailure](auto &&step) {
        try {
            step();
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    };
    for (const MeetingRecord &record : store.allRecords()) {
        if (store.isInFlight(record.id))
            continue;
        attempt([&] {
            bool remove = false;
            if (record.recordingKept) {
                // The earlier limit wins: with 30 days of retention, a meeting that ended at T
                // expires at T + 2,592,000 seconds, or at T + 864,000 if recordingExpiresAt says
                // so. Without an end, the start counts.
                const double retentionEnd = record.endedAt.value_or(record.startedAt) + retention;
                const double expiry = record.recordingExpiresAt ? std::min(retentionEnd, *record.recordingExpiresAt)
                                                                : retentionEnd;
                remove = !(now < expiry);
            } else {
                remove = store.hasRecordingArtifacts(record.id);
            }
            if (!remove)
                return;
            store.removeRecording(record.id);
            result.removedRecordingIDs.append(record.id);
        });
    }
    attempt([&] { result.removedAbandonedFileCount = store.sweepAbandonedAudio(now - abandonedAge(abandonedAfter)); });
    if (firstFailure)
        std::rethrow_exception(firstFailure);
    return result;
}

} // namespace vrell::RetentionSweeper
