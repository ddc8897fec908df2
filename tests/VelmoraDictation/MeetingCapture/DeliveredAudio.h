#pragma once

#include "MeetingCapture/SystemAudioTap.h"

#include <QFuture>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <vector>

namespace vrell::testing {

// What a system-audio tap hands its owner: the track's chunks, its levels
// and its error reports.
struct DeliveredAudio {
    // The consumers run on the capture's threads, under the lock; taking it
    // once more orders their last call before the end for ThreadSanitizer
    // too (the tap's stop hands over through Qt's future).
    ~DeliveredAudio() { std::lock_guard guard(lock); }

    mutable std::mutex lock;
    std::vector<MeetingPCMChunk> chunks;
    std::vector<float> levels;
    std::vector<QString> errors;

    std::size_t chunkCount() const
    {
        std::lock_guard guard(lock);
        return chunks.size();
    }
    // The chunk delivered `index`-th (the consumer runs on the capture's thread).
    MeetingPCMChunk chunk(std::size_t index) const
    {
        std::lock_guard guard(lock);
        return chunks.at(index);
    }
    std::vector<QString> errorTexts() const
    {
        std::lock_guard guard(lock);
        return errors;
    }
    double recordedSeconds() const
    {
        std::lock_guard guard(lock);
        double seconds = 0;
        for (const auto &chunk : chunks)
            seconds += double(chunk.samples.size()) / chunk.sampleRate;
        return seconds;
    }
};

inline std::vector<float> tone(std::size_t frames, double frequency = 440)
{
    std::vector<float> samples(frames);
    for (std::size_t frame = 0; frame < frames; ++frame)
        samples[frame] = float(0.5 * std::sin(2 * std::numbers::pi * frequency * double(frame) / 48000));
    return samples;
}

inline std::unique_ptr<SystemAudioTap> makeTap(DeliveredAudio &delivered, const MeetingCaptureContext &context,
                                               std::shared_ptr<SystemAudioOutput> output)
{
    return std::make_unique<SystemAudioTap>(
        context,
        [&delivered](MeetingPCMChunk chunk) {
            std::lock_guard guard(delivered.lock);
            delivered.chunks.push_back(std::move(chunk));
        },
        [&delivered](float level) {
            std::lock_guard guard(delivered.lock);
            delivered.levels.push_back(level);
        },
        [&delivered](const MeetingCaptureError &error) {
            std::lock_guard guard(delivered.lock);
            delivered.errors.push_back(error.message());
        },
        std::move(output));
}

inline QString errorOf(QFuture<void> future)
{
    try {
        future.waitForFinished();
    } catch (const MeetingCaptureError &error) {
        return error.message();
    }
    return {};
}

} // namespace vrell::testing
