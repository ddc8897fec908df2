#pragma once

// The meeting pipeline's own state, shared by the files that implement it;
// nothing outside the pipeline includes this.

#include "AsyncEvent.h"
#include "CancellationToken.h"
#include "MeetingPipeline.h"
#include "MeetingSpeechInbox.h"
#include "UtteranceSegmenter.h"

#include <array>
#include <deque>
#include <exception>
#include <map>
#include <optional>

namespace vrell {
namespace MeetingPipelineParts {

// The unit of voice-activity scoring (0.256 s); the segmenter re-frames each
// scored frame into its own shorter frames, which share its probability.
inline constexpr std::size_t scoringFrameSamples = 4096;
inline constexpr double timelineRate = 16000;
// A chunk further than this from the end of its track's previous one breaks
// continuity and closes the open utterance.
inline constexpr double continuityTolerance = 1.5 / timelineRate;
// Shorter utterances are padded with silence to this length for decoding.
inline constexpr std::size_t minimumDecodedSamples = 4800;
// Skipped audio is read back from the recording this much at a time and
// handed on in capture-sized chunks.
inline constexpr std::int64_t recoveryReadSamples = 160000;
inline constexpr std::size_t recoveryChunkSamples = 16000;
// How far a track is scored on while one of its utterances is decoded (10 s,
// at most the inbox's own bound).
inline constexpr long long lookaheadSamples = 160000;

inline std::size_t slot(MeetingTrack track)
{
    return track == MeetingTrack::you ? 0 : 1;
}

// How a step of the drain ended: no error, or the one it threw.
struct Outcome {
    std::exception_ptr failure;
};

inline QCoro::Task<Outcome> outcomeOf(QCoro::Task<void> work)
{
    try {
        co_await work;
    } catch (...) {
        co_return Outcome{std::current_exception()};
    }
    co_return Outcome{};
}

// What the event receiver threw: it ends the run, unlike a failure of the
// speech work, which costs one chunk.
struct ReceiverFailure {
    std::exception_ptr error;
};

inline std::exception_ptr receiverError(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ReceiverFailure &receiver) {
        return receiver.error;
    } catch (...) {
        return failure;
    }
}

inline bool isReceiverFailure(const std::exception_ptr &failure)
{
    return receiverError(failure) != failure;
}

// An utterance the recogniser works on while the drain scores on.
struct PendingDecode {
    UtteranceSegmenter::Utterance utterance;
    // Made while the tracks are finished: a failure is the final-speech
    // warning, and nothing is consumed again.
    bool final = false;
    AsyncEvent done;
    std::optional<Transcription> transcription;
    std::exception_ptr failure;
};

// A track's decode failed after the track's later audio had been scored as
// if it would not: that audio is consumed again from a fresh state, as it
// would have been had the failure been met in its turn.
struct TrackRollback {
    MeetingTrack track;
    std::exception_ptr error;
};

inline std::optional<TrackRollback> rollbackOf(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const TrackRollback &rollback) {
        return rollback;
    } catch (...) {
        return std::nullopt;
    }
}

struct FinishWaiter {
    AsyncEvent resumed;
    std::vector<MeetingSegment> segments;
    // Why the run ended without segments.
    std::exception_ptr failure;
};

} // namespace MeetingPipelineParts

class MeetingPipeline::Core {
public:
    using FinishWaiter = MeetingPipelineParts::FinishWaiter;
    using PendingDecode = MeetingPipelineParts::PendingDecode;
    using TrackRollback = MeetingPipelineParts::TrackRollback;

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
    // Per track: the utterance being decoded, and the track's chunks
    // consumed since it began.
    std::array<std::shared_ptr<PendingDecode>, 2> decoding;
    std::array<std::vector<MeetingPCMChunk>, 2> consumedAhead;
    std::array<long long, 2> samplesAhead{0, 0};
    // Chunks a rollback sends round again, taken before the inbox's.
    std::deque<MeetingPCMChunk> replay;
    // Set once the tracks are being finished: decodes from then on are final.
    bool finalStage = false;
    // Decodes still running when the pipeline was abandoned; cancel() waits.
    std::vector<AsyncEvent> abandonedDecodes;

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
    QCoro::Task<void> reportIssue(QUuid token);
    QCoro::Task<void> consume(MeetingPCMChunk chunk, QUuid token);
    QCoro::Task<void> scoreFrame(MeetingTrack track, std::size_t count, QUuid token);
    QCoro::Task<void> flush(MeetingTrack track, QUuid token);
    QCoro::Task<void> decode(UtteranceSegmenter::Utterance utterance, MeetingTrack track, QUuid token);
    QCoro::Task<void> join(MeetingTrack track, QUuid token);
    QCoro::Task<void> emitSegment(UtteranceSegmenter::Utterance utterance, MeetingTrack track,
                                  Transcription transcription, QUuid token);
    // The drain's steps with its failure handling; false once the drain is
    // no longer current.
    QCoro::Task<bool> consumeInTurn(MeetingPCMChunk chunk, QUuid token);
    QCoro::Task<bool> joinInTurn(MeetingTrack track, QUuid token);
    QCoro::Task<bool> takeFinishedDecodes(QUuid token);
    QCoro::Task<bool> settle(QUuid token);
    QCoro::Task<void> rollBack(TrackRollback rollback);
    std::optional<MeetingPCMChunk> nextChunk();
    void dropLookahead(MeetingTrack track);
    QCoro::Task<void> recoverSkipped(QUuid token);
    QCoro::Task<void> recover(MeetingSkippedAudio stretch, QUuid token);
};

} // namespace vrell
