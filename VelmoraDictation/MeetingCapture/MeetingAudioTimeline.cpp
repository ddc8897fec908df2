/*
 * Works out where a chunk lands in a track file, without changing the timeline; the caller stores
 * the returned frameCount.
 */
#include "MeetingAudioTimeline.h"

#include "MeetingCaptureError.h"

#include <algorithm>
#include <cmath>

namespace vrell {

MeetingAudioTimeline::Placement MeetingAudioTimeline::placement(double start, std::int64_t count) const
{
    if (!std::isfinite(start) || start < 0 || start > captureLimitSeconds || count < 0
        || count > std::int64_t(sampleRate) || start + double(count) / sampleRate > captureLimitSeconds)
        throw MeetingCaptureError::failed(
            QStringLiteral("Meeting audio has an invalid timestamp or exceeds the 24-hour capture limit."));
    const auto target = std::int64_t(std::round(start * sampleRate));
    // With 16,000 frames written, a chunk of 4,800 at 0.9 s targets 14,400: 1,600 are dropped,
    // 3,200 written, and the count becomes 19,200.
    const std::int64_t overlap = frameCount - target;
    Placement placement;
    placement.droppedFrames = overlap < 0 ? 0 : std::min(overlap, count);
    placement.writtenFrames = count - placement.droppedFrames;
    // An empty chunk ahead of the written audio also ends here, so it adds no silence.
    if (placement.writtenFrames == 0) {
        placement.frameCount = frameCount;
        return placement;
    }
    placement.silenceFrames = std::max<std::int64_t>(0, target - frameCount);
    placement.frameCount = frameCount + placement.silenceFrames + placement.writtenFrames;
    return placement;
}

} // namespace vrell
