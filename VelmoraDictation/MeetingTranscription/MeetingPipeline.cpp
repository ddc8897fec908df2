#include "MeetingPipeline.h"

#include "AsyncEvent.h"
#include "CancellationToken.h"
#include "MeetingLevelScorer.h"
#include "MeetingOwnVoiceEcho.h"
#include "MeetingSpeechInbox.h"
#include "SegmentOrder.h"
#include "TextUtilities.h"
#include "Transcription/TextPolisher.h"
#include "UserFacingError.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace vrell {
namespace {

// The unit of voice-activity scoring (0.256 s); the segmenter re-frames each
// scored frame into its own shorter frames, which share its probability.
constexpr std::size_t scoringFrameSamples = 4096;
constexpr double timelineRate = 16000;
// A chunk further than this from the end of its track's previous one breaks
// continuity and closes the open utterance.
constexpr double continuityTolerance = 1.5 / timelineRate;
// Shorter utterances are padded with silence to this length for decoding.
constexpr std::size_t minimumDecodedSamples = 4800;
// Skipped audio is read back from the recording this much at a time and
// handed on in capture-sized chunks.
constexpr std::int64_t recoveryReadSamples = 160000;
constexpr std::size_t recoveryChunkSamples = 16000;

// How a step of the drain ended: no error, or the one it threw.
struct Outcome {
    std::exception_ptr failure;
};

QCoro::Task<Outcome> outcomeOf(QCoro::Task<void> work)
{
    try {
        co_await work;
    } catch (...) {
        co_return Outcome{std::current_exception()};
    }
    co_return Outcome{};
}

bool hasAlphanumeric(const QString &text)
{
    const QList<uint> scalars = text.toUcs4();
    return std::any_of(scalars.begin(), scalars.end(),
                       [](uint scalar) { return Text::isAlphanumeric(char32_t(scalar)); });
}

// What the event receiver threw: it ends the run, unlike a failure of the
// speech work, which costs one chunk.
struct ReceiverFailure {
    std::exception_ptr error;
};

std::exception_ptr receiverError(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ReceiverFailure &receiver) {
        return receiver.error;
    } catch (...) {
        return failure;
    }
}

bool isReceiverFailure(const std::exception_ptr &failure)
{
    return receiverError(failure) != failure;
}

struct FinishWaiter {
    AsyncEvent resumed;
    std::vector<MeetingSegment> segments;
    // Why the run ended without segments.
    std::exception_ptr failure;
};

} // namespace

class MeetingPipeline::Core {
public:
    Core(QUuid sessionID, QString accountID, std::shared_ptr<MeetingSpeechDecoding> decoder,
         std::shared_ptr<MeetingSpeechScoring> scorer, Configuration configuration, EventHandler onEvent)
        : sessionID(sessionID)
        , accountID(std::move(accountID))
        , inbox(std::make_shared<MeetingSpeechInbox>(sessionID, configuration))
        , decoder(std::move(decoder))
        , scorer(std::move(scorer))
        , configuration(std::move(configuration))
        , onEvent(std::move(onEvent))
        , generation(QUuid::createUuid())
    {
        for (MeetingTrack track : MeetingTracks::all)
            tracks.emplace(track, freshTrackState());
    }

    struct TrackState {
        UtteranceSegmenter segmenter;
        // Received but not yet scored.
        std::vector<float> frameSamples;
        double frameStart = 0;
        std::optional<double> lastEnd;
        // The next frame starts a fresh voice-activity state.
        bool resetVAD = true;
    };

    TrackState freshTrackState() const
    {
        return TrackState{UtteranceSegmenter(configuration.segmenter), {}, 0, {}, true};
    }

    static QCoro::Task<void> pump(std::shared_ptr<MeetingSpeechInbox> inbox, std::weak_ptr<Core> pipeline,
                                  CancellationToken pumpCancelled, AsyncEvent ended);
    QCoro::Task<void> runPending();
    QCoro::Task<std::vector<MeetingSegment>> finish(RecordedAudio recorded);
    QCoro::Task<void> cancel();
    // The synchronous part of cancel(): everything but waiting for the pump.
    // Waiting finish() calls fail with `reason`, a cancellation by default.
    void abandon(std::exception_ptr reason = {});

    const QUuid sessionID;
    const QString accountID;
    const std::shared_ptr<MeetingSpeechInbox> inbox;
    const std::shared_ptr<MeetingSpeechDecoding> decoder;
    const std::shared_ptr<MeetingSpeechScoring> scorer;
    const Configuration configuration;
    const EventHandler onEvent;
    std::map<MeetingTrack, TrackState> tracks;
    std::vector<MeetingSegment> segments;
    CancellationToken pumpCancelled;
    AsyncEvent pumpEnded;
    QUuid generation;
    bool cancelled = false;
    // Why the run ended when the event receiver failed; finish() throws it.
    std::exception_ptr receiverFailure;
    bool finishing = false;
    bool suspended = false;
    std::optional<std::vector<MeetingSegment>> finished;
    std::vector<std::shared_ptr<FinishWaiter>> finishWaiters;
    // Where skipped audio is read back from when the tracks are finished.
    RecordedAudio recorded;

private:
    bool isCurrent(const QUuid &token) const
    {
        return !cancelled && generation == token && !pumpCancelled.isCancelled();
    }
    void check(const QUuid &token) const
    {
        if (!isCurrent(token))
            throw CancelledError();
    }
    // A cancelled pipeline has no track states left.
    TrackState &state(MeetingTrack track)
    {
        const auto found = tracks.find(track);
        if (found == tracks.end())
            throw CancelledError();
        return found->second;
    }

    QCoro::Task<void> send(Event event);
    QCoro::Task<void> consume(MeetingPCMChunk chunk, QUuid token);
    QCoro::Task<void> scoreFrame(MeetingTrack track, std::size_t count, QUuid token);
    QCoro::Task<void> flush(MeetingTrack track, QUuid token);
    QCoro::Task<void> transcribe(UtteranceSegmenter::Utterance utterance, MeetingTrack track, QUuid token);
    QCoro::Task<void> recoverSkipped(QUuid token);
    QCoro::Task<void> recover(MeetingSkippedAudio stretch, QUuid token);
};

MeetingPipeline::Event MeetingPipeline::Event::upsert(MeetingSegment segment)
{
    Event event;
    event.kind = Kind::upsert;
    event.segment = std::move(segment);
    return event;
}

MeetingPipeline::Event MeetingPipeline::Event::remove(QUuid id)
{
    Event event;
    event.kind = Kind::remove;
    event.id = id;
    return event;
}

MeetingPipeline::Event MeetingPipeline::Event::issue(QString text)
{
    Event event;
    event.kind = Kind::issue;
    event.text = std::move(text);
    return event;
}

QString MeetingPipeline::consumeFailurePrefix()
{
    return QStringLiteral("Some meeting speech could not be transcribed. ");
}

QString MeetingPipeline::finalFailurePrefix()
{
    return QStringLiteral("The final meeting speech could not be transcribed. ");
}

bool MeetingPipeline::isSkippedSpeechNotice(const Event &event)
{
    return event.kind == Event::Kind::issue && event.text == MeetingSpeechInbox::backlogIssue();
}

MeetingPipeline::MeetingPipeline(QUuid sessionID, QString accountID, std::shared_ptr<MeetingSpeechDecoding> decoder,
                                 std::shared_ptr<MeetingSpeechScoring> scorer, Configuration configuration,
                                 EventHandler onEvent)
    : m_core(std::make_shared<Core>(sessionID, std::move(accountID), std::move(decoder), std::move(scorer),
                                    std::move(configuration), std::move(onEvent)))
{
    // The pump holds the pipeline weakly, so it never keeps it alive; it runs
    // until the signal stream ends or the pipeline is gone.
    Core::pump(m_core->inbox, m_core, m_core->pumpCancelled, m_core->pumpEnded);
}

MeetingPipeline::~MeetingPipeline()
{
    m_core->abandon();
}

const QUuid &MeetingPipeline::sessionID() const
{
    return m_core->sessionID;
}

const QString &MeetingPipeline::accountID() const
{
    return m_core->accountID;
}

bool MeetingPipeline::submit(const MeetingPCMChunk &chunk)
{
    return m_core->inbox->append(chunk);
}

bool MeetingPipeline::accept(const MeetingPCMChunk &chunk)
{
    return submit(chunk);
}

void MeetingPipeline::setRecognitionSuspended(bool suspended)
{
    if (m_core->suspended == suspended)
        return;
    m_core->suspended = suspended;
    if (!suspended)
        m_core->inbox->signal();
}

QCoro::Task<std::vector<MeetingSegment>> MeetingPipeline::finish()
{
    return finish(RecordedAudio());
}

QCoro::Task<std::vector<MeetingSegment>> MeetingPipeline::finish(RecordedAudio recorded)
{
    std::shared_ptr<Core> core = m_core;
    QCoro::Task<std::vector<MeetingSegment>> finishing = core->finish(std::move(recorded));
    co_return co_await finishing;
}

QCoro::Task<void> MeetingPipeline::cancel()
{
    std::shared_ptr<Core> core = m_core;
    QCoro::Task<void> cancelling = core->cancel();
    co_await cancelling;
}

QCoro::Task<void> MeetingPipeline::Core::pump(std::shared_ptr<MeetingSpeechInbox> inbox, std::weak_ptr<Core> pipeline,
                                              CancellationToken pumpCancelled, AsyncEvent ended)
{
    struct EndsWithPump {
        AsyncEvent ended;
        ~EndsWithPump() { ended.set(); }
    } const endsWithPump{ended};
    for (;;) {
        QCoro::Task<bool> waiting = inbox->nextSignal();
        const bool signalled = co_await waiting;
        if (!signalled)
            co_return;
        std::shared_ptr<Core> core = pipeline.lock();
        if (!core)
            co_return;
        QCoro::Task<Outcome> draining = outcomeOf(core->runPending());
        if (const std::exception_ptr failure = (co_await draining).failure) {
            core->abandon(receiverError(failure));
            co_return;
        }
        if (pumpCancelled.isCancelled())
            co_return;
    }
}

QCoro::Task<void> MeetingPipeline::Core::send(Event event)
{
    try {
        QCoro::Task<void> delivering = onEvent(std::move(event));
        co_await delivering;
    } catch (...) {
        throw ReceiverFailure{std::current_exception()};
    }
}

QCoro::Task<void> MeetingPipeline::Core::runPending()
{
    if (cancelled || finished)
        co_return;
    const QUuid token = generation;

    while (!cancelled && !suspended) {
        std::optional<MeetingPCMChunk> chunk = inbox->pop();
        if (!chunk)
            break;
        const MeetingTrack track = chunk->track;
        QCoro::Task<Outcome> consuming = outcomeOf(consume(std::move(*chunk), token));
        const std::exception_ptr failure = (co_await consuming).failure;
        if (!isCurrent(token))
            co_return;
        if (!failure)
            continue;
        if (isReceiverFailure(failure))
            std::rethrow_exception(failure);
        // A failure costs the chunk and its track's open utterance only.
        tracks.insert_or_assign(track, freshTrackState());
        QCoro::Task<void> reporting = send(Event::issue(consumeFailurePrefix() + userFacingText(failure)));
        co_await reporting;
        if (!isCurrent(token))
            co_return;
    }

    if (std::optional<QString> issue = inbox->takeIssue(); issue && isCurrent(token)) {
        QCoro::Task<void> reporting = send(Event::issue(*issue));
        co_await reporting;
    }

    if (cancelled || !isCurrent(token) || !finishing || !inbox->isEmpty())
        co_return;

    for (MeetingTrack track : MeetingTracks::all) {
        QCoro::Task<Outcome> flushing = outcomeOf(flush(track, token));
        const std::exception_ptr failure = (co_await flushing).failure;
        if (!failure)
            continue;
        if (!isCurrent(token))
            co_return;
        if (isReceiverFailure(failure))
            std::rethrow_exception(failure);
        QCoro::Task<void> reporting = send(Event::issue(finalFailurePrefix() + userFacingText(failure)));
        co_await reporting;
    }

    QCoro::Task<void> recovering = recoverSkipped(token);
    co_await recovering;
    if (!isCurrent(token))
        co_return;
    std::vector<MeetingSegment> ordered = segments;
    std::stable_sort(ordered.begin(), ordered.end(), startsBefore);
    finished = ordered;
    std::vector<std::shared_ptr<FinishWaiter>> waiters = std::exchange(finishWaiters, {});
    inbox->finishSignals();
    for (const std::shared_ptr<FinishWaiter> &waiter : waiters) {
        waiter->segments = ordered;
        waiter->resumed.set();
    }
}

QCoro::Task<void> MeetingPipeline::Core::consume(MeetingPCMChunk chunk, QUuid token)
{
    check(token);
    const MeetingTrack track = chunk.track;
    const std::optional<double> lastEnd = state(track).lastEnd;
    if (lastEnd && std::abs(chunk.start - *lastEnd) > continuityTolerance) {
        QCoro::Task<void> flushing = flush(track, token);
        co_await flushing;
        check(token);
        tracks.insert_or_assign(track, freshTrackState());
    }

    TrackState &current = state(track);
    if (current.frameSamples.empty())
        current.frameStart = chunk.start;
    current.frameSamples.insert(current.frameSamples.end(), chunk.samples.begin(), chunk.samples.end());
    current.lastEnd = chunk.start + double(chunk.samples.size()) / chunk.sampleRate;

    while (state(track).frameSamples.size() >= scoringFrameSamples) {
        QCoro::Task<void> scoring = scoreFrame(track, scoringFrameSamples, token);
        co_await scoring;
    }
}

QCoro::Task<void> MeetingPipeline::Core::scoreFrame(MeetingTrack track, std::size_t count, QUuid token)
{
    check(token);
    TrackState &before = state(track);
    std::vector<float> frame(before.frameSamples.begin(), before.frameSamples.begin() + std::ptrdiff_t(count));
    before.frameSamples.erase(before.frameSamples.begin(), before.frameSamples.begin() + std::ptrdiff_t(count));
    const double frameStart = before.frameStart;
    before.frameStart += double(count) / timelineRate;
    const bool reset = std::exchange(before.resetVAD, false);

    float probability = 0;
    if (scorer) {
        QCoro::Task<float> scoring = scorer->score(frame, track, reset);
        probability = co_await scoring;
    } else {
        probability = MeetingLevelScorer::probability(frame);
    }

    check(token);
    std::vector<UtteranceSegmenter::Utterance> utterances = state(track).segmenter.append(frame, frameStart,
                                                                                          probability);
    for (UtteranceSegmenter::Utterance &utterance : utterances) {
        QCoro::Task<void> transcribing = transcribe(std::move(utterance), track, token);
        co_await transcribing;
    }
}

QCoro::Task<void> MeetingPipeline::Core::flush(MeetingTrack track, QUuid token)
{
    if (const auto found = tracks.find(track); found != tracks.end() && !found->second.frameSamples.empty()) {
        QCoro::Task<void> scoring = scoreFrame(track, found->second.frameSamples.size(), token);
        co_await scoring;
    }
    check(token);
    TrackState &current = state(track);
    std::vector<UtteranceSegmenter::Utterance> utterances = current.segmenter.flush();
    current.resetVAD = true;
    for (UtteranceSegmenter::Utterance &utterance : utterances) {
        QCoro::Task<void> transcribing = transcribe(std::move(utterance), track, token);
        co_await transcribing;
    }
}

QCoro::Task<void> MeetingPipeline::Core::transcribe(UtteranceSegmenter::Utterance utterance, MeetingTrack track,
                                                    QUuid token)
{
    check(token);
    std::vector<float> samples = utterance.samples;
    if (samples.size() < minimumDecodedSamples)
        samples.resize(minimumDecodedSamples, 0.0f);
    QCoro::Task<Transcription> decoding = decoder->transcribe(std::move(samples));
    const Transcription transcription = co_await decoding;
    check(token);

    const float confidence = transcription.confidence;
    if (!std::isfinite(confidence) || confidence < configuration.minimumConfidence || confidence > 1)
        co_return;
    const QString trimmed = transcription.text.trimmed();
    if (trimmed.isEmpty() || !hasAlphanumeric(trimmed))
        co_return;
    const TextPolisher polisher{PolishLevel::Light, {}, {}, false, transcription.languageCode};
    const QString polished = polisher.polish(trimmed);
    if (polished.isEmpty())
        co_return;

    MeetingSegment segment;
    segment.id = QUuid::createUuid();
    segment.track = track;
    segment.speakerID = MeetingTracks::rawValue(track);
    segment.start = utterance.start;
    segment.end = utterance.end;
    segment.text = polished;
    if (trimmed != polished)
        segment.rawText = trimmed;
    segment.confidence = double(confidence);
    segment.languageCode = transcription.languageCode;

    // Whichever of a microphone segment and its echo comes second, the
    // system-audio one goes: a late echo is never sent, an earlier one is
    // withdrawn before the microphone segment arrives.
    if (track == MeetingTrack::others) {
        const bool echoes = std::any_of(segments.begin(), segments.end(), [&](const MeetingSegment &existing) {
            return existing.track == MeetingTrack::you && MeetingOwnVoiceEcho::isEcho(existing, segment);
        });
        if (echoes)
            co_return;
    } else {
        std::vector<QUuid> echoed;
        std::erase_if(segments, [&](const MeetingSegment &existing) {
            const bool echo = existing.track == MeetingTrack::others && MeetingOwnVoiceEcho::isEcho(segment, existing);
            if (echo)
                echoed.push_back(existing.id);
            return echo;
        });
        for (const QUuid &id : echoed) {
            check(token);
            QCoro::Task<void> removing = send(Event::remove(id));
            co_await removing;
        }
    }

    check(token);
    segments.push_back(segment);
    QCoro::Task<void> adding = send(Event::upsert(segment));
    co_await adding;
    check(token);
}

QCoro::Task<void> MeetingPipeline::Core::recoverSkipped(QUuid token)
{
    if (!recorded || !isCurrent(token))
        co_return;
    std::vector<MeetingSkippedAudio> stretches = inbox->takeSkipped();
    std::stable_sort(stretches.begin(), stretches.end(),
                     [](const MeetingSkippedAudio &a, const MeetingSkippedAudio &b) { return a.start < b.start; });
    for (const MeetingSkippedAudio &stretch : stretches) {
        QCoro::Task<Outcome> recovering = outcomeOf(recover(stretch, token));
        const std::exception_ptr failure = (co_await recovering).failure;
        if (!isCurrent(token))
            co_return;
        if (!failure)
            continue;
        if (isReceiverFailure(failure))
            std::rethrow_exception(failure);
        QCoro::Task<void> reporting = send(Event::issue(finalFailurePrefix() + userFacingText(failure)));
        co_await reporting;
        if (!isCurrent(token))
            co_return;
    }
}

// The skipped stretch goes through the track's usual framing, scoring and
// decoding on a state of its own, at its own place on the timeline.
QCoro::Task<void> MeetingPipeline::Core::recover(MeetingSkippedAudio stretch, QUuid token)
{
    const MeetingTrack track = stretch.track;
    tracks.insert_or_assign(track, freshTrackState());
    const auto end = std::int64_t(std::llround(stretch.end * timelineRate));
    for (auto position = std::int64_t(std::llround(stretch.start * timelineRate)); position < end;) {
        const std::int64_t wanted = std::min(recoveryReadSamples, end - position);
        QCoro::Task<std::vector<float>> reading = recorded(track, position, wanted);
        const std::vector<float> samples = co_await reading;
        check(token);
        for (std::size_t offset = 0; offset < samples.size(); offset += recoveryChunkSamples) {
            const std::size_t count = std::min(recoveryChunkSamples, samples.size() - offset);
            MeetingPCMChunk piece{sessionID, track,
                                  std::vector<float>(samples.begin() + std::ptrdiff_t(offset),
                                                     samples.begin() + std::ptrdiff_t(offset + count)),
                                  double(position + std::int64_t(offset)) / timelineRate, timelineRate};
            QCoro::Task<void> consuming = consume(std::move(piece), token);
            co_await consuming;
        }
        if (std::int64_t(samples.size()) < wanted)
            break;
        position += wanted;
    }
    QCoro::Task<void> flushing = flush(track, token);
    co_await flushing;
}

QCoro::Task<std::vector<MeetingSegment>> MeetingPipeline::Core::finish(RecordedAudio recordedAudio)
{
    if (receiverFailure)
        std::rethrow_exception(receiverFailure);
    if (cancelled)
        throw CancelledError();
    // A copy: QCoro's task moves from a returned lvalue, which would leave
    // the next caller an empty list.
    if (finished)
        co_return std::vector<MeetingSegment>(*finished);
    finishing = true;
    suspended = false;
    if (recordedAudio)
        recorded = std::move(recordedAudio);
    inbox->closeIntake();
    // Wakes the pump even when nothing is waiting, so the tracks get finished.
    inbox->signal();
    const auto waiter = std::make_shared<FinishWaiter>();
    finishWaiters.push_back(waiter);
    co_await waiter->resumed.future();
    if (waiter->failure)
        std::rethrow_exception(waiter->failure);
    co_return std::move(waiter->segments);
}

void MeetingPipeline::Core::abandon(std::exception_ptr reason)
{
    if (cancelled)
        return;
    cancelled = true;
    receiverFailure = reason;
    if (!reason)
        reason = std::make_exception_ptr(CancelledError());
    generation = QUuid::createUuid();
    inbox->cancel();
    pumpCancelled.cancel();
    tracks.clear();
    segments.clear();
    finished.reset();
    for (const std::shared_ptr<FinishWaiter> &waiter : std::exchange(finishWaiters, {})) {
        waiter->failure = reason;
        waiter->resumed.set();
    }
}

QCoro::Task<void> MeetingPipeline::Core::cancel()
{
    abandon();
    co_await pumpEnded.future();
}

} // namespace vrell
