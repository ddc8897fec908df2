#pragma once

#include <span>

namespace vrell {

// One track file of a meeting as the audio writer uses it. Each operation
// throws on failure: a MeetingCaptureError for a refusal of its own, any
// other error for a failure of the file itself, which the writer reports
// as a write failure.
class MeetingAudioSink {
public:
    virtual ~MeetingAudioSink() = default;

    virtual void write(std::span<const float> samples) = 0;
    // Makes everything written so far durable and readable after a crash.
    virtual void flush() = 0;
    virtual void close() = 0;
};

} // namespace vrell
