/*
 * Runs the microphone as a series of engine runs, each with its own backend, stream and callback
 * gate. `startEngine` wires the backend's callbacks through the gate into the stream;
 * `releaseEngineAndDrain` closes the gate, stops the backend and leaves the stream to finish on a
 * pool thread. `resume` waits for that drain through a watcher before it starts the next run, so
 * the track's audio stays in order. A generation ID tells a pending resume that a later `pause` or
 * `stop` has overtaken it.
 */
#include "MeetingMicCapture.h"

#include "Platform/PlatformServices.h"
#include "PoolTask.h"

#include <mutex>

namespace vrell {

// Tap callbacks pass only while the gate is open; closing it under its lock
// means no buffer can still reach the stream afterwards.
struct MeetingMicCapture::CallbackGate {
    std::mutex lock;
    bool active = true;

    void close()
    {
        std::lock_guard guard(lock);
        active = false;
    }
};

MeetingMicCapture::MeetingMicCapture(MeetingCaptureContext context, MeetingCaptureStream::ChunkConsumer onChunk,
                                     MeetingCaptureStream::LevelConsumer onLevel,
                                     MeetingCaptureStream::ErrorConsumer onError,
                                     std::function<bool()> microphoneAuthorized, BackendFactory makeBackend)
    : m_context(std::move(context))
    , m_onChunk(std::move(onChunk))
    , m_onLevel(std::move(onLevel))
    , m_onError(std::move(onError))
    , m_microphoneAuthorized(microphoneAuthorized ? std::move(microphoneAuthorized) : [] { return true; })
    , m_makeBackend(makeBackend ? std::move(makeBackend)
                                : [] { return PlatformServices::makeMeetingMicrophoneBackend(); })
{
}

MeetingMicCapture::~MeetingMicCapture()
{
    invalidatePendingResume();
    if (m_callbackGate)
        m_callbackGate->close();
    if (m_backend)
        m_backend->stop();
    m_backend.reset();
    if (m_stream) {
        // Stopped apart: the owner is gone, nothing waits for its tail.
        auto stream = std::move(m_stream);
        // The pool task shares ownership of the stream, which keeps it alive until its queued
        // audio is done.
        auto drained = stream->stop();
        (void)runOnPool([stream, drained]() mutable { drained.waitForFinished(); });
    }
}

void MeetingMicCapture::start(const std::optional<QString> &deviceUID)
{
    // A refused permission leaves the state idle, so `start` can be tried again; a backend that
    // fails to start does not.
    if (m_state != State::idle)
        throw MeetingCaptureError::failed(QStringLiteral("Meeting microphone is already started or stopped."));
    m_deviceUID = deviceUID;
    startEngine();
}

void MeetingMicCapture::startEngine()
{
    if (!m_microphoneAuthorized())
        throw MeetingCaptureError::denied();
    // The callbacks own this run's stream and gate and do not capture `this`, so a late callback
    // from an old run meets its own closed gate and not the next run.
    auto stream = std::make_shared<MeetingCaptureStream>(m_context, MeetingTrack::you, m_onChunk, m_onLevel, m_onError);
    auto gate = std::make_shared<CallbackGate>();
    m_stream = stream;
    m_callbackGate = gate;
    m_backend = m_makeBackend();
    try {
        m_backend->start(
            m_deviceUID,
            [stream, gate](const CapturedAudio &buffer, HostTime hostTime) {
                std::lock_guard guard(gate->lock);
                if (!gate->active)
                    return;
                if (hostTime != 0)
                    stream->submit(buffer, hostTime);
                else
                    stream->fail(
                        MeetingCaptureError::failed(QStringLiteral("Microphone audio has no valid capture clock.")));
            },
            [stream, gate](const QString &text) {
                std::lock_guard guard(gate->lock);
                if (gate->active)
                    stream->fail(MeetingCaptureError::failed(text));
            });
    } catch (const MeetingMicrophoneError &error) {
        m_state = State::stopping;
        releaseEngineAndDrain();
        throw MeetingCaptureError::failed(error.text());
    } catch (const std::exception &error) {
        m_state = State::stopping;
        releaseEngineAndDrain();
        throw MeetingCaptureError::failed(QStringLiteral("Couldn’t start the meeting microphone: ")
                                          + QString::fromUtf8(error.what()));
    }
    m_state = State::running;
}

// Closing the gate first keeps out buffers that arrive while the backend stops. The stream's own
// intake closes later, on the pool, so until then the gate holds them back. With no stream, an
// earlier `m_drainTask` stays in place for `resume` or `stop` to use.
void MeetingMicCapture::releaseEngineAndDrain()
{
    if (m_callbackGate)
        m_callbackGate->close();
    m_callbackGate.reset();
    if (m_backend)
        m_backend->stop();
    m_backend.reset();
    if (!m_stream)
        return;
    auto stream = std::move(m_stream);
    auto previous = m_drainTask;
    m_drainTask = runOnPool([stream, previous]() mutable {
        if (previous)
            previous->waitForFinished();
        auto drained = stream->stop();
        drained.waitForFinished();
    });
}

void MeetingMicCapture::invalidatePendingResume()
{
    m_lifecycleGeneration = QUuid::createUuid();
    m_resumePending = false;
    // `deleteLater` because an error consumer may call `stop` from inside this watcher's own
    // `finished` handler, and deleting the sender there would pull it away mid-signal.
    if (m_resumeTask)
        m_resumeTask.release()->deleteLater();
}

void MeetingMicCapture::pause()
{
    if (m_state == State::running) {
        invalidatePendingResume();
        releaseEngineAndDrain();
        m_state = State::paused;
    } else if (m_state == State::resuming) {
        // No engine runs yet while resuming; the drain goes on, and the next `resume` waits for it
        // again.
        invalidatePendingResume();
        m_state = State::paused;
    }
}

void MeetingMicCapture::resume()
{
    if (m_state != State::paused)
        throw MeetingCaptureError::failed(QStringLiteral("Meeting microphone has not finished pausing."));
    if (!m_microphoneAuthorized())
        throw MeetingCaptureError::denied();
    // No drain is left when an earlier resume finished waiting but was then denied the microphone.
    if (!m_drainTask) {
        startEngine();
        return;
    }
    const QUuid generation = QUuid::createUuid();
    m_lifecycleGeneration = generation;
    m_resumePending = true;
    m_state = State::resuming;
    // The watcher reports in a later turn of this thread, even when the drain is done.
    m_resumeTask = std::make_unique<QFutureWatcher<void>>();
    QObject::connect(m_resumeTask.get(), &QFutureWatcher<void>::finished, this, [this, generation] {
        if (!m_resumePending || m_state != State::resuming || m_lifecycleGeneration != generation)
            return;
        m_resumePending = false;
        m_drainTask.reset();
        // Set before starting, so a refused permission leaves the track paused and `resume` can be
        // called again.
        m_state = State::paused;
        try {
            startEngine();
        } catch (const MeetingCaptureError &error) {
            m_onError(error);
        } catch (const std::exception &error) {
            m_onError(MeetingCaptureError::failed(QString::fromUtf8(error.what())));
        }
    });
    // Set after connecting, so a drain that is already done still signals.
    m_resumeTask->setFuture(*m_drainTask);
}

QFuture<void> MeetingMicCapture::stop()
{
    if (m_state != State::stopped) {
        invalidatePendingResume();
        m_state = State::stopping;
        releaseEngineAndDrain();
        m_state = State::stopped;
    }
    // Handed out once: a later call gets a future that is already finished.
    auto drained = m_drainTask.value_or(QtFuture::makeReadyFuture());
    m_drainTask.reset();
    return drained;
}

} // namespace vrell
