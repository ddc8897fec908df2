/*
 * Runs one narration from its first recording to its last transcript segment and reports the steps
 * as events. Recording is cut into chunks: resumeStretch() starts one, stopChunk() ends it,
 * advances the timeline and queues its samples, and transcribeNext() takes them from the queue one
 * at a time. finish() lets the queue drain before "finished", while cancel() and fail() go through
 * end(), which empties it. Event receivers may call back into the narration, so the state is often
 * tested again after an event. Timers and the transcription coroutine hold a QPointer because the
 * narration may be gone when they continue.
 */
#include "OsmetNarration.h"

#include "Audio/OsmetAudioCapture.h"
#include "Transcriber.h"
#include "UuidText.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace vrell {

namespace {

const QString invalidState = QStringLiteral("invalid_narration_state");

} // namespace

OsmetNarration::OsmetNarration(OsmetNarrationSetup setup, NarrationClock &clock)
    : m_setup(std::move(setup))
    , m_clock(clock)
{
}

OsmetNarration::~OsmetNarration() = default;

bool OsmetNarration::isActive() const
{
    // Finishing counts as active: chunks are still being transcribed, and the narration can still
    // be cancelled or fail.
    return m_state == OsmetNarrationState::Recording || m_state == OsmetNarrationState::Paused
        || m_state == OsmetNarrationState::Finishing;
}

void OsmetNarration::start()
{
    // The first stretch takes the same path as a resume and needs the Paused state too; the flag
    // changes only the event's name.
    resumeStretch(true);
    // The "started" event's receiver may have ended the narration already.
    if (!isActive())
        return;
    // The lease spans the whole narration, pauses and finishing included, whereas m_deadline is
    // set anew for each stretch.
    m_lease = m_clock.after(leaseSeconds, [self = QPointer(this)] {
        if (self)
            self->cancel(QStringLiteral("session_timeout"));
    });
}

void OsmetNarration::pause()
{
    if (m_state != OsmetNarrationState::Recording)
        throw BridgeError(invalidState);
    // Called while the state is still Recording, so "captureStopped" goes out before "paused".
    stopChunk(QStringLiteral("pause"));
    // The chunk's clock checks may have failed the narration.
    if (m_state != OsmetNarrationState::Recording)
        return;
    moveTo(OsmetNarrationState::Paused);
    emitEvent(QStringLiteral("paused"));
}

void OsmetNarration::resume()
{
    resumeStretch(false);
}

void OsmetNarration::resumeStretch(bool first)
{
    // Once the captured time has reached the maximum, a paused narration can no longer be resumed,
    // only finished or cancelled.
    if (m_state != OsmetNarrationState::Paused || m_capturedDuration >= maximumDurationSeconds)
        throw BridgeError(invalidState);
    // A missing callback counts as a refusal. cancel() comes first, so the "cancelled" event is
    // sent before the caller gets the exception.
    if (!m_setup.isAuthorized || !m_setup.isAuthorized()) {
        cancel(QStringLiteral("authorization_changed"));
        throw BridgeError(QStringLiteral("narration_authorization_required"));
    }
    // Callbacks of an earlier chunk are recognised by their index.
    const QPointer self(this);
    // A copy: stopChunk() raises m_chunkIndex, after which callbacks carrying the old number do
    // nothing.
    const int index = m_chunkIndex;
    m_setup.recorder.setFirstBufferCallback([self, index](double hostTime) {
        if (!self || self->m_state != OsmetNarrationState::Recording || self->m_chunkIndex != index)
            return;
        self->emitEvent(QStringLiteral("audioStarted"),
                        {{QStringLiteral("startHostTimeSeconds"), hostTime},
                         {QStringLiteral("startSeconds"), self->m_capturedDuration},
                         {QStringLiteral("chunkIndex"), index}});
    });
    m_setup.recorder.setLimitCallback([self, index] {
        if (self && self->m_state == OsmetNarrationState::Recording && self->m_chunkIndex == index)
            self->finish(QStringLiteral("duration_limit"));
    });
    try {
        m_setup.recorder.start(m_setup.microphoneUID);
    } catch (...) {
        // The state is still Paused and therefore active, so fail() sends "failed" before the
        // caller sees the recorder's own exception.
        fail(QStringLiteral("microphone_unavailable"));
        throw;
    }
    m_resumedAt = m_clock.now();
    // Baseline for checkAudioHealth(): audio the recorder already reports is not progress, and the
    // stall time counts from the start of this stretch.
    m_lastAudioDuration = m_setup.recorder.capturedDuration();
    m_audioProgressAt = m_resumedAt;
    moveTo(OsmetNarrationState::Recording);
    emitEvent(first ? QStringLiteral("started") : QStringLiteral("resumed"),
              {{QStringLiteral("maximumDurationSeconds"), maximumDurationSeconds}});
    // The event's receiver may have paused or ended the narration; timers set after that would
    // belong to no running stretch.
    if (m_state != OsmetNarrationState::Recording)
        return;
    // Covers only the time still left: after 40 captured seconds it fires 40 seconds short of the
    // maximum.
    m_deadline = m_clock.after(maximumDurationSeconds - m_capturedDuration, [self] {
        if (self)
            self->finish(QStringLiteral("duration_limit"));
    });
    scheduleHealthCheck();
}

void OsmetNarration::scheduleHealthCheck()
{
    m_healthCheck = m_clock.after(healthCheckSeconds, [self = QPointer(this)] {
        if (!self)
            return;
        // Rearmed before the check because the check can fail the narration, and end() must then
        // find the new timer to clear it.
        self->scheduleHealthCheck();
        self->checkAudioHealth();
    });
}

void OsmetNarration::checkAudioHealth()
{
    if (m_state != OsmetNarrationState::Recording)
        return;
    // Authorization is polled, so its withdrawal during a recording takes effect at the next
    // check.
    if (!m_setup.isAuthorized || !m_setup.isAuthorized()) {
        fail(QStringLiteral("narration_authorization_required"));
        return;
    }
    const double seen = m_setup.recorder.capturedDuration();
    // Only growth of the captured duration counts as progress. A stall is noticed at the first
    // check that comes stallSeconds or more after the last growth seen.
    if (seen > m_lastAudioDuration) {
        m_lastAudioDuration = seen;
        m_audioProgressAt = m_clock.now();
    } else if (m_clock.now() - m_audioProgressAt >= stallSeconds) {
        fail(QStringLiteral("audio_input_stalled"));
    }
}

void OsmetNarration::stopChunk(const QString &reason)
{
    // The room left, in samples: with 2 seconds to go it is 2 * sampleRate. The lower bound of 0
    // keeps a negative remainder from turning into a huge unsigned number.
    const auto limit = std::size_t(std::max(maximumDurationSeconds - m_capturedDuration, 0.0) * sampleRate);
    std::vector<float> samples = m_setup.recorder.stop();
    if (samples.size() > limit)
        samples.resize(limit);
    const std::optional<double> firstHostTime = m_setup.recorder.firstHostTime();
    const bool continuous = m_setup.recorder.continuousClock();
    // The stretch's two timers end here; the lease goes on through the pause.
    m_deadline.reset();
    m_healthCheck.reset();

    const double audioSeconds = double(samples.size()) / sampleRate;
    const double before = m_capturedDuration;
    // With 10 seconds before, 4.5 seconds of audio and 5 seconds of wall time, the timeline moves
    // to 15, if the maximum allows it, while capturedAudioSeconds says 4.5.
    const double elapsed = std::min(m_clock.now() - m_resumedAt, maximumDurationSeconds - before);
    // The timeline advances by the stretch's wall time even when the
    // recorder delivered less audio, and never past the limit.
    m_capturedDuration = std::min(before + std::max(audioSeconds, elapsed), maximumDurationSeconds);
    // Raised for each stopped chunk, even an empty or very short one, so the chunk numbers seen in
    // segments can have gaps.
    const int index = m_chunkIndex++;
    emitEvent(QStringLiteral("captureStopped"),
              {{QStringLiteral("reason"), reason},
               {QStringLiteral("chunkIndex"), index},
               {QStringLiteral("capturedAudioSeconds"), audioSeconds},
               {QStringLiteral("durationSeconds"), m_capturedDuration}});
    // A chunk without audio is no failure, and its clock is not judged. The event's receiver may
    // also have ended the narration.
    if (samples.empty() || !isActive())
        return;
    // Continuity first, then the presence of the first buffer's time.
    if (!continuous) {
        fail(QStringLiteral("audio_clock_discontinuity"));
        return;
    }
    if (!firstHostTime) {
        fail(QStringLiteral("audio_clock_unavailable"));
        return;
    }
    // Too short to transcribe: the samples are dropped without an error, but their time already
    // counts on the timeline.
    if (audioSeconds < shortestTranscribedSeconds)
        return;
    // `before` is the chunk's start on the timeline; segment times are offset by it later.
    m_waitingChunks.push_back({std::move(samples), audioSeconds, before, *firstHostTime, index});
    // Deferred to the event loop, so no segment is sent from inside the call that stopped the
    // chunk.
    QTimer::singleShot(0, this, &OsmetNarration::transcribeNext);
}

void OsmetNarration::finish(const QString &reason)
{
    if (m_state == OsmetNarrationState::Recording)
        stopChunk(reason);
    else if (m_state == OsmetNarrationState::Paused)
        emitEvent(QStringLiteral("captureStopped"), {{QStringLiteral("reason"), reason}});
    else
        return;
    // stopChunk() may have failed the narration, or a receiver of its event ended it; Finishing
    // must not overwrite that.
    if (m_state != OsmetNarrationState::Recording && m_state != OsmetNarrationState::Paused)
        return;
    moveTo(OsmetNarrationState::Finishing);
    // "finished" follows the last chunk's segments, and always comes later
    // than the call that finished.
    QTimer::singleShot(0, this, &OsmetNarration::transcribeNext);
}

void OsmetNarration::cancel(const QString &reason)
{
    end(OsmetNarrationState::Cancelled, QStringLiteral("reason"), reason);
}

void OsmetNarration::fail(const QString &code)
{
    end(OsmetNarrationState::Failed, QStringLiteral("code"), code);
}

void OsmetNarration::end(OsmetNarrationState final, const QString &key, const QString &value)
{
    // The first ending wins: a later cancel() or fail() changes nothing and sends no second event.
    if (!isActive())
        return;
    m_setup.recorder.stop();
    m_deadline.reset();
    m_lease.reset();
    m_healthCheck.reset();
    // A transcription in flight finds the narration inactive and is dropped.
    m_waitingChunks.clear();
    moveTo(final);
    emitEvent(final == OsmetNarrationState::Cancelled ? QStringLiteral("cancelled") : QStringLiteral("failed"),
              {{key, value}});
}

void OsmetNarration::moveTo(OsmetNarrationState state)
{
    // Set before the callback, and so before the event that follows, so receivers see the new
    // state.
    m_state = state;
    if (m_setup.phaseChanged)
        m_setup.phaseChanged(state);
}

void OsmetNarration::emitEvent(const QString &name, QVariantMap payload)
{
    // These three keys are written last and replace equal keys in the payload. The host time is
    // that of sending, not of the audio described.
    payload.insert(QStringLiteral("event"), name);
    payload.insert(QStringLiteral("sessionId"), UuidText::format(m_setup.id));
    payload.insert(QStringLiteral("hostTimeSeconds"), m_clock.now());
    if (m_setup.event)
        m_setup.event(payload);
}

void OsmetNarration::transcribeNext()
{
    // finish() can queue a second call after the one from stopChunk(); while a transcription runs,
    // the extra call returns here.
    if (!isActive() || m_transcribing)
        return;
    // An empty queue means the end only when finishing; while recording or paused, more chunks may
    // follow.
    if (m_waitingChunks.empty()) {
        if (m_state != OsmetNarrationState::Finishing)
            return;
        moveTo(OsmetNarrationState::Finished);
        m_lease.reset();
        emitEvent(QStringLiteral("finished"),
                  {{QStringLiteral("durationSeconds"), m_capturedDuration},
                   {QStringLiteral("segmentCount"), m_segmentIndex}});
        return;
    }
    m_transcribing = true;
    Chunk chunk = std::move(m_waitingChunks.front());
    m_waitingChunks.pop_front();
    transcribe(QPointer(this), m_setup.transcriber, std::move(chunk));
}

// Works through `self` and holds its own share of the transcriber and the chunk, so the wait stays
// valid when the narration is destroyed meanwhile.
QCoro::Task<void> OsmetNarration::transcribe(QPointer<OsmetNarration> self, std::shared_ptr<Transcriber> transcriber,
                                             Chunk chunk)
{
    Transcription transcription;
    try {
        // The samples are moved out; chunkTranscribed() needs just the chunk's times and index.
        auto transcribing = transcriber->transcribe(std::move(chunk.samples));
        transcription = co_await transcribing;
    } catch (...) {
        if (self && self->isActive()) {
            self->m_transcribing = false;
            self->fail(QStringLiteral("recognition_failed"));
        }
        co_return;
    }
    // A result that arrives after a cancel or failure is discarded.
    if (!self || !self->isActive())
        co_return;
    self->m_transcribing = false;
    self->chunkTranscribed(chunk, transcription);
    // A receiver of a segment event may have deleted the narration.
    if (self)
        self->transcribeNext();
}

void OsmetNarration::chunkTranscribed(const Chunk &chunk, const Transcription &transcription)
{
    const QList<TranscriptionSegment> valid = validatedSegments(transcription, chunk.audioSeconds);
    // Blank segments are left out of both counts. Of five segments, one blank and one ending
    // before it starts, four have text but three are valid, so the narration fails.
    const auto nonBlank = std::count_if(
        transcription.segments.begin(), transcription.segments.end(),
        [](const TranscriptionSegment &segment) { return !segment.text.trimmed().isEmpty(); });
    // One badly timed segment fails the whole narration, and nothing of its
    // chunk is sent.
    if (valid.size() != nonBlank) {
        fail(QStringLiteral("invalid_transcript_timing"));
        return;
    }
    if (valid.isEmpty()) {
        // Text without any usable segment cannot be placed in time and is a failure; no text at
        // all is just a silent chunk.
        if (!transcription.text.trimmed().isEmpty())
            fail(QStringLiteral("transcript_timing_unavailable"));
        return;
    }
    const QString sessionID = UuidText::format(m_setup.id);
    for (const TranscriptionSegment &segment : valid) {
        // A receiver may end the narration between two segments; the rest are then held back.
        if (!isActive())
            return;
        // Each time is sent on two scales: for a chunk that starts at 30, a segment from 1.5 to 2
        // runs from 31.5 to 32 on the timeline, and from 1.5 to 2 after the first buffer's host
        // time.
        emitEvent(QStringLiteral("segment"),
                  {{QStringLiteral("segment"),
                    QVariantMap{{QStringLiteral("id"), sessionID + QLatin1Char('-') + QString::number(m_segmentIndex)},
                                {QStringLiteral("text"), segment.text},
                                {QStringLiteral("startSeconds"), chunk.startSeconds + segment.start},
                                {QStringLiteral("endSeconds"), chunk.startSeconds + segment.end},
                                {QStringLiteral("startHostTimeSeconds"), chunk.firstHostTime + segment.start},
                                {QStringLiteral("endHostTimeSeconds"), chunk.firstHostTime + segment.end},
                                {QStringLiteral("granularity"), segment.granularity},
                                {QStringLiteral("chunkIndex"), chunk.index}}}});
        // Counts on across chunks, so segment ids do not repeat within a narration, and the final
        // value is the segmentCount of "finished".
        ++m_segmentIndex;
    }
}

QList<TranscriptionSegment> OsmetNarration::validatedSegments(const Transcription &transcription, double duration)
{
    QList<TranscriptionSegment> valid;
    for (const TranscriptionSegment &segment : transcription.segments) {
        const QString text = segment.text.trimmed();
        // The finiteness test rejects NaN and infinity. The start must lie inside the chunk, while
        // the end may overrun it by segmentEndTolerance.
        const bool timed = std::isfinite(segment.start) && std::isfinite(segment.end) && segment.start >= 0
            && segment.start < segment.end && segment.start < duration && segment.end <= duration + segmentEndTolerance;
        // An accepted overrun is cut back: in a 4 second chunk, an end just past 4 becomes 4. The
        // text is kept trimmed.
        if (!text.isEmpty() && timed)
            valid.append({text, segment.start, std::min(segment.end, duration), segment.granularity});
    }
    return valid;
}

} // namespace vrell
