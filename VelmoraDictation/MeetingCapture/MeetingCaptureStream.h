#pragma once

#include "MeetingCaptureContext.h"
#include "MeetingCaptureError.h"
#include "Meetings/MeetingPCMChunk.h"
#include "Platform/CapturedAudio.h"
#include "SerialExecutor.h"

#include <QFuture>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vrell {

// One track's road from device buffers to 16 kHz mono chunks on the meeting's
// capture clock. `submit` copies each buffer on the device's thread under a
// bounded backlog; the copies are converted in order on the stream's own
// queue, where the chunk, level and error consumers are called. The first
// failure is reported once and ends the track. The backlog is counted in
// seconds of audio, as the track writer's is, not in buffers: the sound
// server hands over many small ones, and a conversion that stalls a moment
// catches up, while one that is stuck ends the track rather than dropping
// audio.
class MeetingCaptureStream {
public:
    using ChunkConsumer = std::function<void(MeetingPCMChunk)>;
    using LevelConsumer = std::function<void(float)>;
    using ErrorConsumer = std::function<void(const MeetingCaptureError &)>;

    static constexpr double targetRate = 16000;
    // Ten seconds of audio at the target rate.
    static constexpr std::int64_t maximumPendingSamples = 160'000;
    // Ten seconds of eight channels at 96 kHz.
    static constexpr std::size_t maximumPendingBytes = 32 * 1024 * 1024;

    MeetingCaptureStream(MeetingCaptureContext context, MeetingTrack track, ChunkConsumer onChunk,
                         LevelConsumer onLevel, ErrorConsumer onError);
    ~MeetingCaptureStream();

    MeetingCaptureStream(const MeetingCaptureStream &) = delete;
    MeetingCaptureStream &operator=(const MeetingCaptureStream &) = delete;

    // From the device's thread; false when the buffer was refused (reported
    // through the error path unless intake had already closed).
    bool submit(const CapturedAudio &buffer, HostTime hostTime);
    // From any thread: reports the failure once.
    void fail(const MeetingCaptureError &error);
    // Closes intake, then finishes once every queued conversion and the
    // converter's buffered tail have been delivered.
    QFuture<void> stop();
    // The first step of stop() alone; stop() must follow.
    void closeIntake();

private:
    class Converter;
    struct Pending {
        std::vector<float> samples;
        int channels;
        double sampleRate;
        HostTime hostTime;
    };

    void convertQueued(const Pending &buffer);
    void convert(const Pending &buffer);
    bool drain();
    bool emitConverted(std::span<const float> output, bool final);
    bool deliver(std::span<const float> output, double start);
    void runStopJob();
    bool hasFailed();
    std::uint64_t idealSpanOutput() const;

    const MeetingCaptureContext m_context;
    const MeetingTrack m_track;
    const ChunkConsumer m_onChunk;
    const LevelConsumer m_onLevel;
    const ErrorConsumer m_onError;

    std::mutex m_lock;
    bool m_accepting = true;
    bool m_stopping = false;
    bool m_failed = false;
    bool m_drained = false;
    // Queued copies, in samples at the target rate and in bytes.
    std::int64_t m_pendingSamples = 0;
    std::size_t m_pendingBytes = 0;

    // Only on the queue.
    std::unique_ptr<Converter> m_converter;
    std::optional<std::pair<int, double>> m_inputFormat;
    std::optional<double> m_lastInputStart;
    std::optional<double> m_lastInputEnd;
    std::optional<double> m_spanStart;
    std::uint64_t m_spanInputFrames = 0;
    std::uint64_t m_spanOutputFrames = 0;
    std::optional<double> m_lastLevelTime;

    // Declared last: its destructor runs the queued jobs while the state above lives.
    SerialExecutor m_queue;
};

} // namespace vrell
