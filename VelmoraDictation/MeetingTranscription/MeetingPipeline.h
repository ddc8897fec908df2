#pragma once

#include "MeetingPipelineConfiguration.h"
#include "MeetingSpeechDecoding.h"
#include "MeetingSpeechScoring.h"
#include "Meetings/MeetingPCMChunk.h"
#include "Meetings/MeetingSegment.h"

#include <QString>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace vrell {

// Turns the two tracks of one meeting into live transcript segments. Chunks
// come in through submit() from any thread into a small bounded inbox per
// track; a pump drains them round-robin, cuts 4096-sample frames, scores
// each for voice activity, feeds each track's utterance segmenter, decodes
// every utterance as it ends, drops the user's own voice echoed on the system
// audio and reports what changed through `onEvent`.
//
// Everything but submit() belongs to the thread that made the pipeline (the
// main thread in the application), which must run a Qt event loop: the drain,
// finish() and cancel() run there one at a time, interleaving only while one
// of them waits for the scorer, the decoder or `onEvent`. Scorer and decoder
// do their blocking work on threads of their own; the drain scores on while
// an utterance is decoded, one utterance per track at a time, and gives the
// same segments and warnings as taking each step in turn.
class MeetingPipeline {
public:
    using Configuration = MeetingPipelineConfiguration;

    struct Event {
        enum class Kind { upsert, remove, issue };

        Kind kind = Kind::issue;
        // upsert: the segment to add, or to replace the one with its id.
        MeetingSegment segment;
        // remove: the withdrawn segment's id.
        QUuid id;
        // issue: a warning for the user.
        QString text;

        static Event upsert(MeetingSegment segment);
        static Event remove(QUuid id);
        static Event issue(QString text);

        friend bool operator==(const Event &, const Event &) = default;
    };

    // The pipeline waits for each call's task before it goes on. A call that
    // throws ends the run, as a cancellation does, with that error.
    using EventHandler = std::function<QCoro::Task<void>(Event)>;
    // Up to `count` samples of a track's recording from sample `first` on
    // (16 kHz, sample n at n / 16000 s on the capture timeline); fewer at the
    // recording's end.
    using RecordedAudio =
        std::function<QCoro::Task<std::vector<float>>(MeetingTrack track, std::int64_t first, std::int64_t count)>;

    // Without a scorer, voice activity comes from signal level alone. Starts
    // the pump at once. Throws std::invalid_argument for a segmenter sample
    // rate below UtteranceSegmenter::minimumSampleRate.
    MeetingPipeline(QUuid sessionID, QString accountID, std::shared_ptr<MeetingSpeechDecoding> decoder,
                    std::shared_ptr<MeetingSpeechScoring> scorer, Configuration configuration, EventHandler onEvent);
    // Abandons all work, as cancel() does, without waiting for the pump.
    ~MeetingPipeline();
    MeetingPipeline(const MeetingPipeline &) = delete;
    MeetingPipeline &operator=(const MeetingPipeline &) = delete;

    const QUuid &sessionID() const;
    const QString &accountID() const;

    // Any thread, never waits for the pipeline: whether the chunk was admitted.
    bool submit(const MeetingPCMChunk &chunk);
    // The same as submit().
    bool accept(const MeetingPCMChunk &chunk);
    // While set, the drain leaves chunks waiting in the inbox (within its
    // limits); finish() clears it.
    void setRecognitionSuspended(bool suspended);

    // Closes intake, waits until every admitted chunk is processed and both
    // tracks are finished, and gives all segments ordered by start (ties by
    // id text). Throws CancelledError when the pipeline is or becomes
    // cancelled, and what `onEvent` threw when that ended the run; later
    // calls give the same list at once.
    QCoro::Task<std::vector<MeetingSegment>> finish();
    // The same, and first transcribes what was skipped while transcription
    // lagged behind from the meeting's recording, so the list covers the
    // whole meeting. A stretch that cannot be read or decoded is reported
    // with the final-speech warning and left out.
    QCoro::Task<std::vector<MeetingSegment>> finish(RecordedAudio recorded);
    // Abandons all work and returns once the pump has ended; nothing is
    // reported afterwards.
    QCoro::Task<void> cancel();

    static QString consumeFailurePrefix();
    static QString finalFailurePrefix();
    // The warning that audio was skipped for a while: unlike the others it
    // costs the live transcript only, never the recording or the final one.
    static bool isSkippedSpeechNotice(const Event &event);

private:
    class Core;
    std::shared_ptr<Core> m_core;
};

} // namespace vrell
