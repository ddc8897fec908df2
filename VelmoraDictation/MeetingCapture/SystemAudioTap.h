#pragma once

#include "MeetingCaptureStream.h"
#include "Platform/SystemAudioOutput.h"

#include <QFuture>
#include <memory>
#include <vector>

namespace vrell {

// The "others" track of a meeting: everything the other applications play,
// mixed into a capture stream. The loss of the recording rebuilds it after a
// short settling time; a failure of the stream or of a rebuild ends system
// audio for the meeting and is reported once. Resources the sound server
// refuses to release are retried with growing pauses. A tap runs once: after
// a stop, a failure or its release it refuses to start again.
class SystemAudioTap {
public:
    static constexpr std::chrono::milliseconds rebuildDebounce{200};
    static constexpr std::chrono::milliseconds firstRetryDelay{250};
    static constexpr std::chrono::milliseconds longestRetryDelay{30'000};

    // `output` absent: the platform's.
    SystemAudioTap(MeetingCaptureContext context, MeetingCaptureStream::ChunkConsumer onChunk,
                   MeetingCaptureStream::LevelConsumer onLevel, MeetingCaptureStream::ErrorConsumer onError,
                   std::shared_ptr<SystemAudioOutput> output = {});
    // Releases the recording (waiting only for the tap's running job), then
    // leaves the streams to drain, and refused releases to be retried, in the
    // background.
    ~SystemAudioTap();

    SystemAudioTap(const SystemAudioTap &) = delete;
    SystemAudioTap &operator=(const SystemAudioTap &) = delete;

    // Fails with MeetingCaptureError.
    QFuture<void> start();
    // Finishes once every stream of the tap has delivered its last chunk,
    // with the errors of releasing the recording.
    QFuture<std::vector<MeetingCaptureError>> stop();

private:
    class Worker;
    std::shared_ptr<Worker> m_worker;
};

} // namespace vrell
