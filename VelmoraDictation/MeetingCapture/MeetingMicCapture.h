#pragma once

#include "MeetingCaptureStream.h"
#include "Platform/MeetingMicrophoneBackend.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace vrell {

// The "you" track of a meeting: runs the microphone into a fresh capture
// stream per run, gives the microphone up while a dictation records and takes
// it back afterwards. Released streams drain strictly one after another, so
// the track's chunks keep their order across a pause. Main thread only.
class MeetingMicCapture : public QObject {
public:
    enum class State { idle, running, paused, resuming, stopping, stopped };
    using BackendFactory = std::function<std::unique_ptr<MeetingMicrophoneBackend>()>;

    MeetingMicCapture(MeetingCaptureContext context, MeetingCaptureStream::ChunkConsumer onChunk,
                      MeetingCaptureStream::LevelConsumer onLevel, MeetingCaptureStream::ErrorConsumer onError,
                      std::function<bool()> microphoneAuthorized = {}, BackendFactory makeBackend = {});
    ~MeetingMicCapture() override;

    State state() const { return m_state; }

    // `deviceUID` absent: the default input. Throws MeetingCaptureError.
    void start(const std::optional<QString> &deviceUID);
    void pause();
    // Throws MeetingCaptureError.
    void resume();
    // Stops for good; finishes once every stream has drained.
    QFuture<void> stop();

private:
    struct CallbackGate;

    void startEngine();
    void releaseEngineAndDrain();
    void invalidatePendingResume();

    State m_state = State::idle;
    const MeetingCaptureContext m_context;
    const MeetingCaptureStream::ChunkConsumer m_onChunk;
    const MeetingCaptureStream::LevelConsumer m_onLevel;
    const MeetingCaptureStream::ErrorConsumer m_onError;
    const std::function<bool()> m_microphoneAuthorized;
    const BackendFactory m_makeBackend;
    std::unique_ptr<MeetingMicrophoneBackend> m_backend;
    std::shared_ptr<MeetingCaptureStream> m_stream;
    std::shared_ptr<CallbackGate> m_callbackGate;
    std::optional<QFuture<void>> m_drainTask;
    std::unique_ptr<QFutureWatcher<void>> m_resumeTask;
    bool m_resumePending = false;
    QUuid m_lifecycleGeneration = QUuid::createUuid();
    std::optional<QString> m_deviceUID;
};

} // namespace vrell
