#pragma once

#include "MeetingAudioSink.h"
#include "MeetingAudioTimeline.h"
#include "MeetingCaptureContext.h"
#include "MeetingCaptureError.h"
#include "Meetings/MeetingPCMChunk.h"
#include "SerialExecutor.h"

#include <QFuture>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace vrell {

// Stores a meeting's two tracks as "you.caf" and "others.caf" in its private
// folder, each chunk at the sample its capture time names: gaps become
// silence, overlaps are dropped, and both files line up sample for sample.
// Files are synced every five seconds of audio and padded to the meeting's
// end when it finishes. All file work runs in order on the writer's queue.
class MeetingAudioWriter {
public:
    struct Result {
        std::map<MeetingTrack, QString> files;
        double duration = 0;
        std::map<MeetingTrack, std::int64_t> frameCounts;
    };
    using ErrorConsumer = std::function<void(const MeetingCaptureError &)>;
    // Makes the sink of one track file inside the open meeting folder.
    using SinkFactory = std::function<std::unique_ptr<MeetingAudioSink>(int directoryDescriptor, const QString &name)>;

    static constexpr std::int64_t maximumPendingFrames = 160'000;
    static constexpr std::int64_t flushInterval = 80'000;

    // Protects the folder and creates both files; throws MeetingCaptureError
    // or the file system's error.
    MeetingAudioWriter(const QString &directory, MeetingCaptureContext context, ErrorConsumer onError,
                       SinkFactory sinkFactory = {});
    ~MeetingAudioWriter();

    MeetingAudioWriter(const MeetingAudioWriter &) = delete;
    MeetingAudioWriter &operator=(const MeetingAudioWriter &) = delete;

    // From any thread; true when the chunk was queued for writing.
    bool append(const MeetingPCMChunk &chunk);
    // Stops intake, writes what is queued, pads both tracks to `end` and closes
    // the files. Later calls give the same outcome (a Result or the thrown
    // MeetingCaptureError).
    QFuture<Result> finish(std::optional<double> end);

private:
    using Outcome = std::variant<Result, MeetingCaptureError>;

    void reject(const MeetingCaptureError &error);
    void write(const MeetingPCMChunk &chunk);
    void writeSilence(MeetingTrack track, std::int64_t frames);
    void recordFailure(const MeetingCaptureError &error);
    void recordFailure(std::exception_ptr error);
    Result runFinish(std::optional<double> end);

    const MeetingCaptureContext m_context;
    std::map<MeetingTrack, QString> m_files;
    const ErrorConsumer m_onError;

    std::mutex m_lock;
    bool m_accepting = true;
    std::int64_t m_pendingFrames = 0;
    std::optional<MeetingCaptureError> m_admissionError;

    // Only on the queue.
    std::map<MeetingTrack, std::unique_ptr<MeetingAudioSink>> m_sinks;
    std::map<MeetingTrack, MeetingAudioTimeline> m_timelines;
    std::map<MeetingTrack, std::int64_t> m_lastFlush;
    std::optional<Outcome> m_terminalResult;
    std::optional<MeetingCaptureError> m_failure;

    // Declared last: its destructor runs the queued jobs while the state above lives.
    SerialExecutor m_queue;
};

} // namespace vrell
