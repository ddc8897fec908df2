#include "MeetingPipelineCore.h"

#include "MeetingLevelScorer.h"
#include "MeetingOwnVoiceEcho.h"
#include "TextUtilities.h"
#include "Transcription/TextPolisher.h"
#include "UserFacingError.h"

#include <algorithm>
#include <cmath>

// The per-chunk work of the meeting pipeline: framing, voice-activity
// scoring, utterance cutting, decoding ahead of the drain, and the segments.

namespace vrell {

using namespace MeetingPipelineParts;

namespace {

bool hasAlphanumeric(const QString &text)
{
    const QList<uint> scalars = text.toUcs4();
    return std::any_of(scalars.begin(), scalars.end(),
                       [](uint scalar) { return Text::isAlphanumeric(char32_t(scalar)); });
}

// Decodes on the recogniser's own thread; once done, wakes the pump, so an
// idle drain takes the result.
QCoro::Task<void> decodeInto(std::shared_ptr<MeetingSpeechDecoding> decoder, std::vector<float> samples,
                             std::shared_ptr<PendingDecode> pending, std::shared_ptr<MeetingSpeechInbox> inbox)
{
    try {
        QCoro::Task<Transcription> decoding = decoder->transcribe(std::move(samples));
        pending->transcription = co_await decoding;
    } catch (...) {
        pending->failure = std::current_exception();
    }
    pending->done.set();
    inbox->signal();
}

} // namespace

void MeetingPipeline::Core::dropLookahead(MeetingTrack track)
{
    consumedAhead[slot(track)].clear();
    samplesAhead[slot(track)] = 0;
}

QCoro::Task<void> MeetingPipeline::Core::consume(MeetingPCMChunk chunk, QUuid token)
{
    check(token);
    const MeetingTrack track = chunk.track;
    if (decoding[slot(track)]) {
        // Kept until the decode under way is known to have succeeded.
        consumedAhead[slot(track)].push_back(chunk);
        samplesAhead[slot(track)] += (long long)chunk.samples.size();
        if (samplesAhead[slot(track)] > std::min(lookaheadSamples, inbox->sampleBudget())) {
            QCoro::Task<void> joining = join(track, token);
            co_await joining;
        }
    }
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
        QCoro::Task<void> decodingNext = decode(std::move(utterance), track, token);
        co_await decodingNext;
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
        QCoro::Task<void> decodingNext = decode(std::move(utterance), track, token);
        co_await decodingNext;
    }
}

// Hands the utterance to the recogniser and returns while it works, so the
// drain scores on. A track's utterances are decoded one after the other: the
// outcome of one is known before the next is handed over.
QCoro::Task<void> MeetingPipeline::Core::decode(UtteranceSegmenter::Utterance utterance, MeetingTrack track,
                                                QUuid token)
{
    QCoro::Task<void> joining = join(track, token);
    co_await joining;
    check(token);
    std::vector<float> samples = utterance.samples;
    if (samples.size() < minimumDecodedSamples)
        samples.resize(minimumDecodedSamples, 0.0f);
    auto pending = std::make_shared<PendingDecode>();
    pending->utterance = std::move(utterance);
    pending->final = finalStage;
    decoding[slot(track)] = pending;
    dropLookahead(track);
    QCoro::Task<void> running = decodeInto(decoder, std::move(samples), pending, inbox);
    Q_UNUSED(running)
}

// Waits for the track's decode under way, if any, and sends its segment. A
// failed decode of the meeting throws TrackRollback; a final one is reported
// here.
QCoro::Task<void> MeetingPipeline::Core::join(MeetingTrack track, QUuid token)
{
    const std::shared_ptr<PendingDecode> pending = decoding[slot(track)];
    if (!pending)
        co_return;
    // Only the drain joins, and the pump waits for the drain: the inbox's
    // signals (a chunk, a refusal, a decode done) are the join's meanwhile.
    while (!pending->done.isSet()) {
        QCoro::Task<void> reporting = reportIssue(token);
        co_await reporting;
        check(token);
        QCoro::Task<bool> waiting = inbox->nextSignal();
        if (!co_await waiting) {
            const QFuture<void> done = pending->done.future();
            co_await done;
        }
    }
    check(token);
    if (decoding[slot(track)] != pending)
        co_return;
    decoding[slot(track)].reset();
    if (pending->failure && !pending->final)
        throw TrackRollback{track, pending->failure};
    if (pending->failure) {
        QCoro::Task<void> reporting = send(Event::issue(finalFailurePrefix() + userFacingText(pending->failure)));
        co_await reporting;
        co_return;
    }
    dropLookahead(track);
    QCoro::Task<void> sending = emitSegment(std::move(pending->utterance), track, *pending->transcription, token);
    co_await sending;
}

QCoro::Task<void> MeetingPipeline::Core::emitSegment(UtteranceSegmenter::Utterance utterance, MeetingTrack track,
                                                     Transcription transcription, QUuid token)
{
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

} // namespace vrell
