/*
 * Runs one meeting from capture to transcript. Microphone and optional system-audio captures
 * deliver chunks into a shared inbox built over the audio writer and the pipeline, and the
 * pipeline's events return through a relay to the main thread, where they update the live segment
 * list. A normal end goes through finish(), whose steps depend on each other: captures stop, the
 * inbox closes, the files are completed, the pipeline reads skipped audio back from them, and
 * speakers are separated if wanted. cancel() tears the same parts down without a result. Because
 * either can be overtaken while it waits, the cancelled flag and the owner's isCurrent() are
 * checked again after waits and in posted callbacks.
 */
#include "MeetingSession.h"

#include "MainThread.h"
#include "MeetingCapture/MeetingAudioWriter.h"
#include "MeetingCapture/MeetingCAFReader.h"
#include "MeetingCapture/MeetingMicCapture.h"
#include "MeetingCapture/SystemAudioTap.h"
#include "SpeakerSeparation/SpeakerSeparator.h"
#include "WorkerThread.h"

#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <qcoro/qcorofuture.h>

namespace vrell {

// Where the pipeline's events go: the pipeline is built before the session
// can take them, so the session fills this in once it exists.
struct MeetingSession::EventRelay {
    // Empty until the session's constructor fills it and again once the destructor has run;
    // forward() drops events in both states.
    std::function<void(const MeetingPipeline::Event &)> receive;
};

namespace {

// Shows `text` on the main thread while the owner still counts the session as current.
std::function<void(const QString &)> ownerIssue(const MeetingSessionCallbacks &callbacks)
{
    // Captures copies of the two callbacks and not the session, so a report can still run after
    // the session is gone. isCurrent() is asked when the posted call runs, not when the problem
    // occurred.
    return [isCurrent = callbacks.isCurrent, onIssue = callbacks.onIssue](const QString &text) {
        MainThread::post([isCurrent, onIssue, text] {
            if (isCurrent())
                onIssue(text);
        });
    };
}

MeetingPipeline::Configuration sessionPipelineConfiguration()
{
    MeetingPipeline::Configuration configuration;
    // Two bounds hold at once: 45 s is 720000 samples at 16 kHz, which over 512 chunks is about
    // 1406 samples each. With chunks shorter than that (about 88 ms) the chunk count is reached
    // first, with longer ones the seconds are.
    configuration.maximumQueuedSecondsPerTrack = 45.0;
    configuration.maximumQueuedChunksPerTrack = 512;
    configuration.maximumChunkSamples = 32000;
    configuration.minimumConfidence = 0.2f;
    configuration.segmenter.sampleRate = 16000;
    configuration.segmenter.speechThreshold = 0.5f;
    configuration.segmenter.silenceDuration = 0.6;
    configuration.segmenter.minimumSpeechDuration = 0.12;
    configuration.segmenter.maximumUtteranceDuration = 20.0;
    configuration.segmenter.quietSearchDuration = 3.0;
    // 512 samples at 16 kHz, so one 4096-sample scoring frame splits into exactly 8 segmenter
    // frames that share its probability.
    configuration.segmenter.frameDuration = 0.032;
    return configuration;
}

const QString separationCancelledText = QStringLiteral(
    "Speaker separation was cancelled. The transcript remains available.");
const QString cleanupRetryText = QStringLiteral("System audio cleanup needs a retry.");

// The finished track files, read on a worker.
MeetingPipeline::RecordedAudio recordedAudio(std::map<MeetingTrack, QString> files)
{
    return [files = std::move(files)](MeetingTrack track, std::int64_t first,
                                      std::int64_t count) -> QCoro::Task<std::vector<float>> {
        const auto file = files.find(track);
        // A track without a file reads as an empty recording, which the pipeline takes as the
        // recording's end and not as an error.
        if (file == files.end())
            co_return std::vector<float>();
        // The path is copied into the worker's closure, so the read does not depend on the map
        // while it runs.
        QCoro::Task<std::vector<float>> reading = runOnWorker(
            [path = file->second, first, count] { return MeetingCAFReader::read(path, first, count); });
        co_return co_await reading;
    };
}

} // namespace

// The pipeline waits for this task before it goes on, so events are received one at a time and in
// order. The relay is held by value and stays alive across the hop to the main thread.
QCoro::Task<void> MeetingSession::forward(std::shared_ptr<EventRelay> relay, MeetingPipeline::Event event)
{
    if (!MainThread::isCurrent())
        co_await MainThread::hop();
    // Tested after the hop, because the session may have been destroyed and the relay emptied
    // meanwhile.
    if (relay->receive)
        relay->receive(event);
}

MeetingSession::CaptureDevices MeetingSession::CaptureDevices::platform()
{
    return {[](MeetingCaptureContext context, MeetingCaptureStream::ChunkConsumer onChunk,
               MeetingCaptureStream::LevelConsumer onLevel, MeetingCaptureStream::ErrorConsumer onError) {
                return std::make_unique<MeetingMicCapture>(context, std::move(onChunk), std::move(onLevel),
                                                           std::move(onError));
            },
            [](MeetingCaptureContext context, MeetingCaptureStream::ChunkConsumer onChunk,
               MeetingCaptureStream::LevelConsumer onLevel, MeetingCaptureStream::ErrorConsumer onError) {
                return std::make_unique<SystemAudioTap>(context, std::move(onChunk), std::move(onLevel),
                                                        std::move(onError));
            },
            hostTimeNow};
}

// The start of the meeting's timeline is read from the devices parameter, so m_context has to be
// initialised before m_devices moves that parameter away. Member declaration order decides this,
// not the order of this list.
MeetingSession::MeetingSession(QUuid id, QString accountID, QString directory, bool microphoneOnly,
                               std::optional<QString> deviceUID, bool diarization,
                               std::shared_ptr<MeetingSpeechDecoding> decoder,
                               std::shared_ptr<MeetingSpeechScoring> scorer,
                               std::shared_ptr<SpeakerSeparator> separator, MeetingSessionCallbacks callbacks,
                               std::function<void()> onCancelled, CaptureDevices devices)
    : m_id(id)
    , m_context{id, std::move(accountID), devices.clock()}
    , m_microphoneOnly(microphoneOnly)
    , m_deviceUID(std::move(deviceUID))
    , m_diarization(diarization)
    , m_devices(std::move(devices))
    , m_separator(std::move(separator))
    , m_callbacks(std::move(callbacks))
    , m_onCancelled(std::move(onCancelled))
    , m_relay(std::make_shared<EventRelay>())
{
    const auto issue = ownerIssue(m_callbacks);
    m_writer = std::make_unique<MeetingAudioWriter>(
        directory, m_context, [issue](const MeetingCaptureError &error) { issue(error.message()); });
    m_pipeline = std::make_unique<MeetingPipeline>(
        m_id, m_context.accountID, std::move(decoder), std::move(scorer), sessionPipelineConfiguration(),
        [relay = m_relay](MeetingPipeline::Event event) { return forward(relay, std::move(event)); });
    // The inbox is also held by the captures' delivery closures and can outlive the session, while
    // these plain pointers cannot. They may be used only until the inbox is closed.
    MeetingAudioWriter *writer = m_writer.get();
    MeetingPipeline *pipeline = m_pipeline.get();
    m_inbox = std::make_shared<MeetingChunkInbox>(
        [writer](const MeetingPCMChunk &chunk) { return writer->append(chunk); },
        [pipeline](const MeetingPCMChunk &chunk) { pipeline->submit(chunk); }, issue);
    m_relay->receive = [self = QPointer<MeetingSession>(this)](const MeetingPipeline::Event &event) {
        if (self)
            self->receive(event);
    };
}

MeetingSession::~MeetingSession()
{
    // Capture objects drain in the background after they go; the inbox must
    // not hand their last chunks to a writer and pipeline that are gone.
    m_inbox->close();
    // The pipeline's handler and any forward() still waiting share the relay, so emptying it turns
    // their late events into no-ops.
    m_relay->receive = nullptr;
}

QCoro::Task<void> MeetingSession::start()
{
    if (m_cancelled || !m_callbacks.isCurrent())
        throw CancelledError();
    // Building a second pair of captures would leave the first one running
    // with nobody to stop it.
    if (m_mic)
        throw MeetingCaptureError::failed(QStringLiteral("Meeting microphone is already started or stopped."));

    const auto inbox = m_inbox;
    const MeetingCaptureStream::ChunkConsumer deliver = [inbox](MeetingPCMChunk chunk) { inbox->append(chunk); };
    // Stored before it is started, so that cancel() finds the capture and stops it even when its
    // start fails or is still under way.
    m_mic = m_devices.makeMicrophone(m_context, deliver, levelUpdater(&MeetingSession::m_micLevel),
                                     captureErrorReporter());
    if (!m_microphoneOnly)
        m_tap = m_devices.makeSystemAudio(m_context, deliver, levelUpdater(&MeetingSession::m_systemLevel),
                                          captureErrorReporter());

    std::exception_ptr failure;
    try {
        if (!m_callbacks.isCurrent())
            throw CancelledError();
        m_mic->start(m_deviceUID);
        if (m_tap) {
            QFuture<void> tapStarted = m_tap->start();
            co_await tapStarted;
        }
        // The session may have been cancelled or replaced while the tap was starting; this sends
        // that case through the same teardown as a failed start.
        checkpoint();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Done outside the handler because co_await is not allowed inside a catch block. The caller
    // gets the original error only after the whole teardown has ended.
    co_await cancel();
    std::rethrow_exception(failure);
}

void MeetingSession::pauseForDictation()
{
    if (m_cancelled || m_stopped)
        return;
    if (m_mic)
        m_mic->pause();
    // Remembered so that resumeAfterDictation() does nothing unless a pause came before it.
    m_micPaused = true;
    m_micLevel = 0;
    m_callbacks.onLevels(0, m_systemLevel);
}

void MeetingSession::resumeAfterDictation()
{
    if (!m_micPaused || m_cancelled || m_stopped || !m_callbacks.isCurrent())
        return;
    if (m_mic)
        m_mic->resume();
    m_micPaused = false;
}

QCoro::Task<MeetingSessionResult> MeetingSession::finish()
{
    checkpoint();
    // From here on pauseForDictation() and resumeAfterDictation() do nothing, so neither can
    // disturb a microphone that is being stopped.
    m_stopped = true;
    // Taken before the waits below, so the time the captures need to stop does not lengthen the
    // recording.
    recordStopTime();

    // Both stops run at once; the last chunks still pass the open inbox.
    QFuture<void> micStopped = m_mic ? m_mic->stop() : QtFuture::makeReadyFuture();
    QFuture<std::vector<MeetingCaptureError>> tapStopped = m_tap
        ? m_tap->stop()
        : QtFuture::makeReadyFuture(std::vector<MeetingCaptureError>{});
    co_await micStopped;
    const std::vector<MeetingCaptureError> teardownFailures = co_await tapStopped;
    // Only after both captures have stopped; closing earlier would lose their last chunks.
    m_inbox->close();

    QFuture<MeetingAudioWriter::Result> written = m_writer->finish(m_stoppedElapsed);
    const MeetingAudioWriter::Result recording = co_await written;
    checkpoint();
    // What transcription skipped while it lagged behind is read back from the
    // files just closed, so the transcript covers the whole recording.
    QCoro::Task<std::vector<MeetingSegment>> transcribed = m_pipeline->finish(recordedAudio(recording.files));
    std::vector<MeetingSegment> transcript = co_await transcribed;
    checkpoint();

    std::optional<QString> cleanupNote;
    // A failed teardown does not cost the transcript: it only adds a note to the result.
    if (!teardownFailures.empty())
        cleanupNote = cleanupRetryText;
    MeetingSessionResult result{std::move(transcript), recording.duration, cleanupNote, {}};
    const auto othersFile = recording.files.find(MeetingTrack::others);
    if (m_diarization && othersFile != recording.files.end()) {
        // A local copy keeps the separator alive while this coroutine waits for it.
        const auto separator = m_separator;
        QCoro::Task<SpeakerSeparator::Result> separating = separator->separate(
            result.segments, QUrl::fromLocalFile(othersFile->second), m_id, [](double) {});
        SpeakerSeparator::Result separation = co_await separating;
        checkpoint();
        // A cancelled separation leaves the pipeline's segments in place. Either message set here
        // replaces the cleanup note.
        if (separation.cancelled) {
            result.message = separationCancelledText;
        } else {
            result.segments = std::move(separation.segments);
            result.roster = std::move(separation.roster);
            if (separation.message)
                result.message = separation.message;
        }
    }
    co_return result;
}

// The part of cancellation that takes effect at once, without waiting. Unlike finish() it closes
// the inbox before the captures have stopped, since their last chunks are no longer wanted; the
// microphone is only paused here and stopped by runCancellation().
void MeetingSession::revokeCapture()
{
    m_cancelled = true;
    m_stopped = true;
    recordStopTime();
    m_inbox->close();
    if (m_mic)
        m_mic->pause();
}

QCoro::Task<void> MeetingSession::cancel()
{
    revokeCapture();
    // The first call starts the teardown and later ones wait for that same run, so the captures
    // are stopped and m_onCancelled is called once. The task can be dropped because it starts at
    // once and runs on by itself.
    if (!m_cancellation) {
        m_cancellation = AsyncEvent();
        runCancellation();
    }
    const AsyncEvent cancellation = *m_cancellation;
    co_await cancellation.future();
}

QCoro::Task<void> MeetingSession::runCancellation()
{
    // A local copy shares the event's state, so setting it at the end does not reach into the
    // session after m_onCancelled() has run.
    const AsyncEvent done = *m_cancellation;
    QFuture<void> micStopped = m_mic ? m_mic->stop() : QtFuture::makeReadyFuture();
    QFuture<std::vector<MeetingCaptureError>> tapStopped = m_tap
        ? m_tap->stop()
        : QtFuture::makeReadyFuture(std::vector<MeetingCaptureError>{});
    co_await micStopped;
    co_await tapStopped;
    m_inbox->close();
    QCoro::Task<void> pipelineCancelled = m_pipeline->cancel();
    co_await pipelineCancelled;
    const auto separator = m_separator;
    QCoro::Task<void> separatorCancelled = separator->cancel();
    co_await separatorCancelled;
    // The files are closed, padded to the stop time; what went wrong no
    // longer matters to an abandoned meeting.
    QFuture<MeetingAudioWriter::Result> written = m_writer->finish(m_stoppedElapsed);
    // An error escaping here would skip done.set() and leave every cancel() caller waiting.
    try {
        co_await written;
    } catch (...) {
    }
    // The owner hears of the cancellation before the callers waiting in cancel() continue.
    m_onCancelled();
    done.set();
}

void MeetingSession::receive(const MeetingPipeline::Event &event)
{
    if (m_cancelled || !m_callbacks.isCurrent())
        return;
    switch (event.kind) {
    case MeetingPipeline::Event::Kind::upsert:
        // Removing any segment with the same id first makes one path serve both adding and
        // replacing. The tracks are decoded independently, so segments can arrive out of order:
        // with starts 3.0 and 8.0 present, one at 5.0 is appended and then sorted between them.
        // Equal starts keep their order of arrival.
        std::erase_if(m_segments, [&](const MeetingSegment &segment) { return segment.id == event.segment.id; });
        m_segments.push_back(event.segment);
        std::stable_sort(m_segments.begin(), m_segments.end(),
                         [](const MeetingSegment &a, const MeetingSegment &b) { return a.start < b.start; });
        m_callbacks.onSegments(m_segments);
        break;
    case MeetingPipeline::Event::Kind::remove:
        std::erase_if(m_segments, [&](const MeetingSegment &segment) { return segment.id == event.id; });
        m_callbacks.onSegments(m_segments);
        break;
    case MeetingPipeline::Event::Kind::issue:
        // onNotice is optional; without it a skipped-speech notice is shown as an ordinary issue.
        if (MeetingPipeline::isSkippedSpeechNotice(event) && m_callbacks.onNotice)
            m_callbacks.onNotice(event.text);
        else
            m_callbacks.onIssue(event.text);
        break;
    }
}

void MeetingSession::recordStopTime()
{
    // The first stop time wins: if finish() recorded 600 s and cancel() follows at 604 s, the
    // files are still padded to 600 s. A clock reading before the meeting's epoch counts as 0.
    if (!m_stoppedElapsed)
        m_stoppedElapsed = std::max(0.0, m_context.secondsSinceEpoch(m_devices.clock()));
}

// Called after waits, when cancel() or a change of the owner's current session may have come in
// between; the exception ends the calling coroutine before it acts on stale state.
void MeetingSession::checkpoint() const
{
    if (m_cancelled || !m_callbacks.isCurrent())
        throw CancelledError();
}

// One updater serves both meters, with the member pointer choosing which level it writes. The
// value is stored on the main thread, and both levels are reported each time.
MeetingCaptureStream::LevelConsumer MeetingSession::levelUpdater(float MeetingSession::*level)
{
    return [self = QPointer<MeetingSession>(this), level](float value) {
        MainThread::post([self, level, value] {
            if (!self || self->m_cancelled || !self->m_callbacks.isCurrent())
                return;
            self.data()->*level = value;
            self->m_callbacks.onLevels(self->m_micLevel, self->m_systemLevel);
        });
    };
}

MeetingCaptureStream::ErrorConsumer MeetingSession::captureErrorReporter()
{
    return [self = QPointer<MeetingSession>(this)](const MeetingCaptureError &error) {
        // The text is taken out before posting, so the error object need not outlive this call.
        MainThread::post([self, text = error.message()] {
            if (self && !self->m_cancelled && self->m_callbacks.isCurrent())
                self->m_callbacks.onIssue(text);
        });
    };
}

} // namespace vrell
