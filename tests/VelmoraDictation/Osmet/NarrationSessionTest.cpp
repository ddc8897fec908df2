/*
 * Takes OsmetNarration through whole sessions with a fake clock, microphone and transcriber, so
 * limits of minutes pass without waiting. The fixture builds a session whose callbacks record its
 * events and states. A test then plays audio with speak, calls pause, resume, finish or cancel,
 * and compares what was recorded. Transcripts do not come back inside finish: the clock has to be
 * advanced, if only by 0, before segments and the final event appear. Several tests run a number
 * of sessions one after another on the same fakes, so they clear the event log in between.
 */
#include "FakeNarrationClock.h"
#include "FakeOsmetAudioCapture.h"
#include "FakeTranscriber.h"
#include "NarrationEventLog.h"
#include "Osmet/OsmetNarration.h"
#include "UuidText.h"
#include "WaitForEvent.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace vrell;
using vrell::testing::FakeNarrationClock;
using vrell::testing::FakeOsmetAudioCapture;
using vrell::testing::FakeTranscriber;
using vrell::testing::NarrationEventLog;

namespace {

TranscriptionSegment segment(const QString &text, double start, double end)
{
    return {text, start, end, QStringLiteral("segment")};
}

// The default text is not blank, which matters when the segment list is empty: words without
// timing are a failure, whereas blank text counts as silence.
Transcription transcript(QList<TranscriptionSegment> segments, QString text = QStringLiteral("hello there"))
{
    Transcription transcription;
    transcription.text = std::move(text);
    transcription.segments = std::move(segments);
    return transcription;
}

} // namespace

// Owns the fakes and the session under test. The fakes stay reachable while a session runs, so a
// test can change their behaviour halfway through.
class NarrationSessionTest : public ::testing::Test {
protected:
    NarrationSessionTest()
    {
        // Every transcribed stretch gets this same answer unless a test replaces it, so two
        // stretches give four segments. The blanks around "hello" are there to be trimmed.
        transcriber->result = transcript(
            {segment(QStringLiteral(" hello "), 0.1, 0.6), segment(QStringLiteral("there"), 0.7, 1.1)});
    }

    OsmetNarration &make()
    {
        // Replaces any earlier session, so a reference returned by a previous call must not be
        // used afterwards. The id, the log and the list of states carry over. Authorization is
        // looked up through the flag at the time of asking, so flipping it affects a running
        // session.
        session = std::make_unique<OsmetNarration>(
            OsmetNarrationSetup{id, recorder, transcriber, QStringLiteral("usb-mic"),
                                [this](const QVariantMap &event) { events.lines.append(event); },
                                [this](OsmetNarrationState state) { phases.append(state); },
                                [this] { return authorized; }},
            clock);
        return *session;
    }
    OsmetNarration &started()
    {
        make().start();
        return *session;
    }

    // The microphone delivering `seconds` of audio while as much time passes.
    void speak(double seconds)
    {
        // Goes in steps of at most one second because the session checks about once a second that
        // new audio has come. speak(300.5) makes 300 full steps and one of 0.5. The small bound
        // keeps a rounding remainder from causing an extra step.
        for (double left = seconds; left > 1e-9; left -= 1) {
            const double step = std::min(left, 1.0);
            // Delivered before the clock moves, so the buffer carries the time at which it began
            // and is already there when the check at the end of the step runs.
            recorder.deliver(step, clock.now());
            clock.advance(step);
        }
    }

    QStringList names() const { return events.names(); }
    QVariantMap last(const QString &name) const { return events.last(name); }
    QList<QVariantMap> segments() const { return events.segments(); }
    // Like a plain code lookup for BridgeError, but other standard exceptions give their message.
    // That shows whether an error from the microphone passed through unchanged.
    static QString thrownCode(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const BridgeError &error) {
            return error.code();
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
        return {};
    }

    const QUuid id = QUuid::createUuid();
    FakeNarrationClock clock;
    FakeOsmetAudioCapture recorder;
    std::shared_ptr<FakeTranscriber> transcriber = std::make_shared<FakeTranscriber>();
    bool authorized = true;
    NarrationEventLog events;
    // States as they are announced. The initial Paused is not among them, because a new session
    // does not report it.
    QList<OsmetNarrationState> phases;
    // Declared last so that it is destroyed first, while the clock, the recorder and the log it
    // works with still exist.
    std::unique_ptr<OsmetNarration> session;
};

TEST_F(NarrationSessionTest, OneStretchFinishedGivesItsEventsInOrderOnBothClocks)
{
    OsmetNarration &narration = make();
    // Building a session opens no microphone. It waits as Paused until start is called.
    EXPECT_EQ(narration.state(), OsmetNarrationState::Paused);
    EXPECT_TRUE(recorder.startedDevices.isEmpty());
    narration.start();
    // The first buffer comes 0.05 s after the start, which separates two measures: host times of
    // the audio count from this buffer, while the duration counts from the start.
    const double firstBuffer = clock.now() + 0.05;
    clock.advance(0.05);
    speak(2);
    narration.finish(QStringLiteral("osmet_stop"));
    EXPECT_EQ(names(), (QStringList{"started", "audioStarted", "captureStopped"}));
    // Moves no time, but lets the waiting transcription come back. Before it, the list above ends
    // with captureStopped.
    clock.advance(0);

    EXPECT_EQ(names(), (QStringList{"started", "audioStarted", "captureStopped", "segment", "segment", "finished"}));
    EXPECT_EQ(recorder.startedDevices, (QList<std::optional<QString>>{QStringLiteral("usb-mic")}));
    const QString sessionID = UuidText::format(id);
    for (const QVariantMap &event : events.lines) {
        EXPECT_EQ(event.value(QStringLiteral("sessionId")).toString(), sessionID);
        EXPECT_TRUE(event.contains(QStringLiteral("hostTimeSeconds")));
    }
    EXPECT_EQ(events.lines.first().value(QStringLiteral("maximumDurationSeconds")).toDouble(), 300.0);
    const QVariantMap audioStarted = last(QStringLiteral("audioStarted"));
    EXPECT_DOUBLE_EQ(audioStarted.value(QStringLiteral("startHostTimeSeconds")).toDouble(), firstBuffer);
    EXPECT_EQ(audioStarted.value(QStringLiteral("startSeconds")).toDouble(), 0.0);
    EXPECT_EQ(audioStarted.value(QStringLiteral("chunkIndex")).toInt(), 0);
    const QVariantMap stopped = last(QStringLiteral("captureStopped"));
    EXPECT_EQ(stopped.value(QStringLiteral("reason")).toString(), QStringLiteral("osmet_stop"));
    EXPECT_EQ(stopped.value(QStringLiteral("capturedAudioSeconds")).toDouble(), 2.0);
    // 0.05 s of waiting and 2 s of speech make 2.05, although only 2.0 s of audio were captured.
    EXPECT_NEAR(stopped.value(QStringLiteral("durationSeconds")).toDouble(), 2.05, 1e-9);

    const QList<QVariantMap> timed = segments();
    ASSERT_EQ(timed.size(), 2);
    // Segment ids are the session id and a number counted from 0 through the whole session.
    EXPECT_EQ(timed[0].value(QStringLiteral("id")).toString(), sessionID + QStringLiteral("-0"));
    EXPECT_EQ(timed[1].value(QStringLiteral("id")).toString(), sessionID + QStringLiteral("-1"));
    EXPECT_EQ(timed[0].value(QStringLiteral("text")).toString(), QStringLiteral("hello"));
    EXPECT_DOUBLE_EQ(timed[0].value(QStringLiteral("startSeconds")).toDouble(), 0.1);
    EXPECT_DOUBLE_EQ(timed[1].value(QStringLiteral("endSeconds")).toDouble(), 1.1);
    // The transcript says 0.1 s into the audio, so on the host clock the segment begins 0.1 s
    // after the first buffer.
    EXPECT_DOUBLE_EQ(timed[0].value(QStringLiteral("startHostTimeSeconds")).toDouble(), firstBuffer + 0.1);
    EXPECT_DOUBLE_EQ(timed[1].value(QStringLiteral("endHostTimeSeconds")).toDouble(), firstBuffer + 1.1);
    EXPECT_EQ(timed[0].value(QStringLiteral("granularity")).toString(), QStringLiteral("segment"));
    EXPECT_EQ(timed[0].value(QStringLiteral("chunkIndex")).toInt(), 0);
    const QVariantMap finished = last(QStringLiteral("finished"));
    EXPECT_EQ(finished.value(QStringLiteral("segmentCount")).toInt(), 2);
    EXPECT_NEAR(finished.value(QStringLiteral("durationSeconds")).toDouble(), 2.05, 1e-9);

    EXPECT_EQ(phases,
              (QList<OsmetNarrationState>{OsmetNarrationState::Recording, OsmetNarrationState::Finishing,
                                          OsmetNarrationState::Finished}));
    EXPECT_FALSE(narration.isActive());
    // A finished session must leave neither its deadline nor its regular check behind.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(NarrationSessionTest, ChunksFollowEachOtherOnTheTimelineAndEachOnItsOwnHostTime)
{
    OsmetNarration &narration = started();
    speak(3);
    narration.pause();
    EXPECT_EQ(narration.state(), OsmetNarrationState::Paused);
    // The pause lasts 10 s on the host clock but takes no room on the narration's own timeline.
    // During it the first two segments arrive, hence their place before "resumed".
    clock.advance(10);
    narration.resume();
    const double secondBuffer = clock.now();
    speak(2);
    narration.pause();
    narration.finish(QStringLiteral("osmet_stop"));
    clock.advance(0);

    EXPECT_EQ(
        names(),
        (QStringList{"started", "audioStarted", "captureStopped", "paused", "segment", "segment", "resumed",
                     "audioStarted", "captureStopped", "paused", "captureStopped", "segment", "segment", "finished"}));
    const QVariantMap resumedAudio = last(QStringLiteral("audioStarted"));
    // The second chunk begins where the first ended, at 3.0 s, not at 13.
    EXPECT_EQ(resumedAudio.value(QStringLiteral("startSeconds")).toDouble(), 3.0);
    EXPECT_EQ(resumedAudio.value(QStringLiteral("chunkIndex")).toInt(), 1);
    // Finishing while paused stops nothing more: only the reason.
    EXPECT_EQ(last(QStringLiteral("captureStopped")).keys(),
              (QStringList{"event", "hostTimeSeconds", "reason", "sessionId"}));
    const QList<QVariantMap> timed = segments();
    ASSERT_EQ(timed.size(), 4);
    // 3.0 s of earlier audio plus 0.1 s within the chunk. The host time below starts from the
    // chunk's own first buffer instead, so it includes the pause.
    EXPECT_DOUBLE_EQ(timed[2].value(QStringLiteral("startSeconds")).toDouble(), 3.1);
    EXPECT_DOUBLE_EQ(timed[2].value(QStringLiteral("startHostTimeSeconds")).toDouble(), secondBuffer + 0.1);
    EXPECT_EQ(timed[2].value(QStringLiteral("chunkIndex")).toInt(), 1);
    EXPECT_EQ(timed[3].value(QStringLiteral("id")).toString(), UuidText::format(id) + QStringLiteral("-3"));
    // 3 s and 2 s of recording. The pause between them is not counted.
    EXPECT_EQ(last(QStringLiteral("finished")).value(QStringLiteral("durationSeconds")).toDouble(), 5.0);
    // At 16000 samples a second, 3 s are 48000 and 2 s are 32000.
    EXPECT_EQ(transcriber->transcribedSampleCounts, (QList<std::size_t>{48000, 32000}));
}

TEST_F(NarrationSessionTest, TranscribesOneChunkAtATimeAndFinishesAfterTheLast)
{
    // Keeps the first transcript from returning, so that a second chunk is waiting when the
    // session is asked to finish.
    transcriber->holdTranscriptions = true;
    OsmetNarration &narration = started();
    speak(1);
    narration.pause();
    narration.resume();
    speak(1);
    narration.finish(QStringLiteral("osmet_stop"));
    clock.advance(1);
    // The second chunk has been captured but not handed over yet, and the session must stay in
    // Finishing until both are done.
    EXPECT_EQ(transcriber->transcribedSampleCounts.size(), 1);
    EXPECT_EQ(narration.state(), OsmetNarrationState::Finishing);
    // Cleared before the release, because the first result sets off the second transcription and
    // that one should not be held as well.
    transcriber->holdTranscriptions = false;
    transcriber->release();
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return narration.state() == OsmetNarrationState::Finished; }, 1000));
    EXPECT_EQ(transcriber->transcribedSampleCounts.size(), 2);
    EXPECT_EQ(names().mid(names().size() - 5), (QStringList{"segment", "segment", "segment", "segment", "finished"}));
}

TEST_F(NarrationSessionTest, ShortAndEmptyStretchesCountButAreNotTranscribed)
{
    struct Case {
        const char *name;
        double audio;
        double wall;
        bool continuous;
    };
    // Both stretches add their time to the duration, 0.2 s and 1.5 s, without reaching the
    // transcriber. The second stays well below the silence that counts as a stall.
    const QList<Case> cases{
        {"0.2 s of audio", 0.2, 0.2, true},
        // No samples at all: the clock is not even looked at.
        {"no samples", 0, 1.5, false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        events.lines.clear();
        OsmetNarration &narration = started();
        if (row.audio > 0)
            recorder.deliver(row.audio, clock.now());
        // Marks the audio clock as broken in the second row. With no samples there is nothing to
        // time, so the session must finish instead of failing.
        recorder.continuous = row.continuous;
        clock.advance(row.wall);
        narration.finish(QStringLiteral("osmet_stop"));
        clock.advance(0);
        EXPECT_EQ(names().last(), QStringLiteral("finished"));
        EXPECT_FALSE(names().contains(QStringLiteral("segment")));
        EXPECT_NEAR(last(QStringLiteral("finished")).value(QStringLiteral("durationSeconds")).toDouble(), row.wall,
                    1e-9);
    }
    EXPECT_TRUE(transcriber->transcribedSampleCounts.isEmpty());
}

TEST_F(NarrationSessionTest, TranscriptOutcomes)
{
    struct Case {
        const char *name;
        Transcription transcription;
        std::optional<QString> error;
        // Event names after the first two, which are started and audioStarted in every row.
        QStringList tail;
        // End expected for the one segment sent. It is also set for the blank-segment row, where
        // the end of 1.0 needs no clamping.
        std::optional<double> clampedEnd;
    };
    // Every row captures 2 s. A segment ending at 2.5 is cut back to 2.0, but one ending at 3.5 is
    // too far out and fails the session. The whole transcript is then dropped, including its valid
    // first segment. A blank segment is skipped before its times are looked at, so running from 5
    // to 4 does no harm.
    const QList<Case> cases{
        {"silence", transcript({}, QStringLiteral("  ")), {}, {"captureStopped", "finished"}, {}},
        {"text without segments", transcript({}), {}, {"captureStopped", "failed"}, {}},
        {"ends 0.5 s past the audio",
         transcript({segment(QStringLiteral("late"), 1.5, 2.5)}),
         {},
         {"captureStopped", "segment", "finished"},
         2.0},
        {"ends 1.5 s past the audio",
         transcript({segment(QStringLiteral("fine"), 0, 1), segment(QStringLiteral("late"), 1.5, 3.5)}),
         {},
         {"captureStopped", "failed"},
         {}},
        {"a blank segment is ignored",
         transcript({segment(QStringLiteral("  "), 5, 4), segment(QStringLiteral("fine"), 0, 1)}),
         {},
         {"captureStopped", "segment", "finished"},
         1.0},
        {"start not before end",
         transcript({segment(QStringLiteral("odd"), 1, 1)}),
         {},
         {"captureStopped", "failed"},
         {}},
        {"not finite",
         transcript({segment(QStringLiteral("odd"), 0, std::nan(""))}),
         {},
         {"captureStopped", "failed"},
         {}},
        {"the engine fails", transcript({}), QStringLiteral("engine broke"), {"captureStopped", "failed"}, {}},
    };
    // One code for each failing row, in the order of the rows. A new failing row needs its code at
    // the matching place, since the counter moves on only at failures.
    const QStringList codes{"transcript_timing_unavailable", "invalid_transcript_timing", "invalid_transcript_timing",
                            "invalid_transcript_timing", "recognition_failed"};
    qsizetype failure = 0;
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        events.lines.clear();
        transcriber->result = row.transcription;
        // Assigned on every row, so that an engine error does not carry over into the next one.
        transcriber->error = row.error;
        OsmetNarration &narration = started();
        speak(2);
        narration.finish(QStringLiteral("osmet_stop"));
        clock.advance(0);
        EXPECT_EQ(names().mid(2), row.tail);
        if (row.clampedEnd) {
            ASSERT_EQ(segments().size(), 1);
            EXPECT_EQ(segments().first().value(QStringLiteral("endSeconds")).toDouble(), *row.clampedEnd);
        }
        if (row.tail.last() == QStringLiteral("failed")) {
            EXPECT_EQ(last(QStringLiteral("failed")).value(QStringLiteral("code")).toString(), codes.value(failure++));
            EXPECT_EQ(narration.state(), OsmetNarrationState::Failed);
        }
    }
}

TEST_F(NarrationSessionTest, AChunkThatLostItsClockFailsTheNarration)
{
    struct Case {
        const char *name;
        std::function<void(FakeOsmetAudioCapture &)> breakClock;
        QString code;
    };
    // The middle row has both faults and shows which wins: a drifted clock is reported ahead of a
    // missing one.
    const QList<Case> cases{
        {"drifted", [](FakeOsmetAudioCapture &recorder) { recorder.continuous = false; },
         QStringLiteral("audio_clock_discontinuity")},
        {"drifted and never timed",
         [](FakeOsmetAudioCapture &recorder) {
             recorder.continuous = false;
             recorder.hostTime.reset();
         },
         QStringLiteral("audio_clock_discontinuity")},
        {"never timed", [](FakeOsmetAudioCapture &recorder) { recorder.hostTime.reset(); },
         QStringLiteral("audio_clock_unavailable")},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        events.lines.clear();
        OsmetNarration &narration = started();
        speak(2);
        // Broken after the audio has come in and before the pause, because the clock is judged
        // when the stretch is closed.
        row.breakClock(recorder);
        narration.pause();
        // No "paused" event follows: the session goes from captureStopped straight to its failure.
        EXPECT_EQ(names().mid(2), (QStringList{"captureStopped", "failed"}));
        EXPECT_EQ(last(QStringLiteral("failed")).value(QStringLiteral("code")).toString(), row.code);
        EXPECT_EQ(narration.state(), OsmetNarrationState::Failed);
    }
    EXPECT_TRUE(transcriber->transcribedSampleCounts.isEmpty());
}

TEST_F(NarrationSessionTest, CapturesAtMost300Seconds)
{
    struct Case {
        const char *name;
        // Chooses what ends the capture: the session's own deadline, or the recorder reporting
        // that it is full.
        bool recorderLimit;
    };
    for (const Case row : {Case{"the deadline", false}, Case{"the recorder's limit", true}}) {
        SCOPED_TRACE(row.name);
        events.lines.clear();
        // Emptied for each row because the count is read at index 0 below.
        transcriber->transcribedSampleCounts.clear();
        started();
        if (row.recorderLimit) {
            speak(299);
            // 299 s and 1.5 s make 300.5 s of audio while the clock stands at 299, so the deadline
            // has not fired when the recorder reports its limit.
            recorder.deliver(1.5, clock.now());
            recorder.reachLimit();
        } else {
            speak(300.5);
        }
        clock.advance(0);
        const QVariantMap stopped = last(QStringLiteral("captureStopped"));
        EXPECT_EQ(stopped.value(QStringLiteral("reason")).toString(), QStringLiteral("duration_limit"));
        EXPECT_LE(stopped.value(QStringLiteral("capturedAudioSeconds")).toDouble(), 300.0);
        // The clock reached 299 in the second row and the duration is still 300: audio that runs
        // ahead of the clock counts too, up to the limit.
        EXPECT_EQ(stopped.value(QStringLiteral("durationSeconds")).toDouble(), 300.0);
        EXPECT_EQ(names().last(), QStringLiteral("finished"));
        // 300 s at 16000 samples a second. The surplus is cut off before transcription.
        EXPECT_EQ(transcriber->transcribedSampleCounts.value(0), 4'800'000u);
    }
}

TEST_F(NarrationSessionTest, AResumedStretchGetsOnlyTheTimeLeft)
{
    OsmetNarration &narration = started();
    // Uses 240 of the 300 s, which leaves 60 for the second stretch.
    speak(240);
    narration.pause();
    narration.resume();
    speak(59);
    // Brings the stretch to 64 s of audio at 59 s of its time. The next second reaches the
    // deadline, and the chunk is cut to 60 s, or 960000 samples.
    recorder.deliver(5, clock.now());
    clock.advance(1);
    EXPECT_EQ(last(QStringLiteral("captureStopped")).value(QStringLiteral("reason")).toString(),
              QStringLiteral("duration_limit"));
    clock.advance(0);
    EXPECT_EQ(transcriber->transcribedSampleCounts.value(1), 960'000u);
    EXPECT_EQ(last(QStringLiteral("finished")).value(QStringLiteral("durationSeconds")).toDouble(), 300.0);
}

TEST_F(NarrationSessionTest, RefusesWhatItsStateDoesNotAllow)
{
    OsmetNarration &narration = started();
    speak(1);
    EXPECT_EQ(thrownCode([&] { narration.resume(); }), QStringLiteral("invalid_narration_state"));
    narration.pause();
    EXPECT_EQ(thrownCode([&] { narration.pause(); }), QStringLiteral("invalid_narration_state"));
    // Without holding the transcript, the session could reach Finished before the checks on
    // Finishing are made.
    transcriber->holdTranscriptions = true;
    narration.finish(QStringLiteral("osmet_stop"));
    EXPECT_EQ(narration.state(), OsmetNarrationState::Finishing);
    EXPECT_EQ(thrownCode([&] { narration.resume(); }), QStringLiteral("invalid_narration_state"));
    EXPECT_EQ(thrownCode([&] { narration.pause(); }), QStringLiteral("invalid_narration_state"));
    transcriber->holdTranscriptions = false;
    transcriber->release();
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return narration.state() == OsmetNarrationState::Finished; }, 1000));

    // Once a session has ended, finish and cancel do nothing and do not throw, so a late stop
    // request is harmless. Pausing and resuming are refused with an error instead.
    const qsizetype eventsAtEnd = events.lines.size();
    narration.finish(QStringLiteral("osmet_stop"));
    narration.cancel(QStringLiteral("osmet_cancel"));
    EXPECT_EQ(events.lines.size(), eventsAtEnd);
    EXPECT_EQ(narration.state(), OsmetNarrationState::Finished);
    EXPECT_EQ(thrownCode([&] { narration.resume(); }), QStringLiteral("invalid_narration_state"));

    // Replaces the session, so the earlier reference must not be used from here on. This one ends
    // by itself at 300 s, and a resume after that is refused as well.
    OsmetNarration &full = started();
    speak(300);
    clock.advance(0);
    EXPECT_EQ(thrownCode([&] { full.resume(); }), QStringLiteral("invalid_narration_state"));
}

TEST_F(NarrationSessionTest, ResumingAfterAllTimeIsUsedIsRefusedWhilePaused)
{
    OsmetNarration &narration = started();
    speak(200);
    // Audio that arrives faster than the clock runs fills the budget early.
    recorder.deliver(100, clock.now());
    narration.pause();
    // The clock shows 200 s but 300 s of audio were captured, and the larger figure is charged.
    EXPECT_EQ(last(QStringLiteral("captureStopped")).value(QStringLiteral("durationSeconds")).toDouble(), 300.0);
    EXPECT_EQ(narration.state(), OsmetNarrationState::Paused);
    // With no time left there is nothing to record. The refusal leaves the session Paused, so what
    // was captured can still be finished.
    EXPECT_EQ(thrownCode([&] { narration.resume(); }), QStringLiteral("invalid_narration_state"));
    EXPECT_EQ(narration.state(), OsmetNarrationState::Paused);
}

TEST_F(NarrationSessionTest, TheLeaseEndsTheSessionEvenWhilePaused)
{
    OsmetNarration &narration = started();
    speak(2);
    narration.pause();
    // 2 s of speech and 1797 s of pause make 1799, one second short of the end. The lease runs
    // from the start and does not stop during a pause.
    clock.advance(1797);
    EXPECT_TRUE(narration.isActive());
    clock.advance(1);
    EXPECT_EQ(narration.state(), OsmetNarrationState::Cancelled);
    EXPECT_EQ(last(QStringLiteral("cancelled")).value(QStringLiteral("reason")).toString(),
              QStringLiteral("session_timeout"));
    // Running out of time cancels the session, even though a captured chunk was there to finish
    // with.
    EXPECT_FALSE(names().contains(QStringLiteral("finished")));
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(NarrationSessionTest, LosingAuthorization)
{
    OsmetNarration &recording = started();
    speak(2);
    authorized = false;
    // Nothing is called on the session here: while recording, it notices the lost authorization by
    // itself within a second.
    clock.advance(1);
    EXPECT_EQ(recording.state(), OsmetNarrationState::Failed);
    EXPECT_EQ(last(QStringLiteral("failed")).value(QStringLiteral("code")).toString(),
              QStringLiteral("narration_authorization_required"));

    events.lines.clear();
    authorized = true;
    OsmetNarration &paused = started();
    speak(1);
    paused.pause();
    authorized = false;
    // While paused, the loss is found by the attempt to resume. The call throws, and the session
    // ends as Cancelled rather than Failed.
    EXPECT_EQ(thrownCode([&] { paused.resume(); }), QStringLiteral("narration_authorization_required"));
    EXPECT_EQ(paused.state(), OsmetNarrationState::Cancelled);
    EXPECT_EQ(last(QStringLiteral("cancelled")).value(QStringLiteral("reason")).toString(),
              QStringLiteral("authorization_changed"));
    // A new session is refused at its start, before any recording.
    EXPECT_EQ(thrownCode([&] { make().start(); }), QStringLiteral("narration_authorization_required"));
}

TEST_F(NarrationSessionTest, ASilentMicrophoneStallsTheNarration)
{
    OsmetNarration &narration = started();
    speak(3);
    // The fifth check after the last one that saw new audio.
    clock.advance(4);
    // The last audio is seen by the check at second 3. Those at 4, 5, 6 and 7 find nothing new and
    // are tolerated, and the one at second 8 fails the session.
    EXPECT_TRUE(narration.isActive());
    clock.advance(1);
    EXPECT_EQ(narration.state(), OsmetNarrationState::Failed);
    EXPECT_EQ(last(QStringLiteral("failed")).value(QStringLiteral("code")).toString(),
              QStringLiteral("audio_input_stalled"));
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(NarrationSessionTest, AMicrophoneThatWillNotStartFailsTheNarration)
{
    recorder.startError = QStringLiteral("no input");
    // The caller gets the recorder's own message, while the event carries a fixed code. No
    // "started" event comes before the failure.
    EXPECT_EQ(thrownCode([&] { make().start(); }), QStringLiteral("no input"));
    EXPECT_EQ(names(), (QStringList{"failed"}));
    EXPECT_EQ(last(QStringLiteral("failed")).value(QStringLiteral("code")).toString(),
              QStringLiteral("microphone_unavailable"));
    EXPECT_EQ(session->state(), OsmetNarrationState::Failed);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(NarrationSessionTest, CancellingDropsTranscriptionsInFlight)
{
    transcriber->holdTranscriptions = true;
    OsmetNarration &narration = started();
    speak(2);
    narration.finish(QStringLiteral("osmet_stop"));
    clock.advance(0);
    // Cancels while the transcript is still out. The release and the step of the clock after it
    // give the late result a chance to arrive, and it must produce no segment.
    narration.cancel(QStringLiteral("osmet_cancel"));
    transcriber->release();
    clock.advance(1);
    EXPECT_EQ(names().mid(2), (QStringList{"captureStopped", "cancelled"}));
    EXPECT_EQ(phases.last(), OsmetNarrationState::Cancelled);
    EXPECT_FALSE(recorder.recording);
}

TEST_F(NarrationSessionTest, ADroppedSessionIsNeverCalledBack)
{
    transcriber->holdTranscriptions = true;
    OsmetNarration &narration = started();
    speak(2);
    narration.finish(QStringLiteral("osmet_stop"));
    clock.advance(0);
    const qsizetype before = events.lines.size();
    // Destroys the session with a transcription still pending, so its late result finds nobody to
    // report to.
    session.reset();
    transcriber->release();
    // Goes well past the 1800 s lease, so a timer left behind would fire here.
    clock.advance(2000);
    EXPECT_EQ(events.lines.size(), before);
}

TEST_F(NarrationSessionTest, ANarrationEndedByItsOwnStartedEventKeepsNoTimers)
{
    // Built by hand because the event callback has to act on the session, which the one from make
    // does not. No state callback is set.
    session = std::make_unique<OsmetNarration>(
        OsmetNarrationSetup{id,
                            recorder,
                            transcriber,
                            std::nullopt,
                            [this](const QVariantMap &event) {
                                events.lines.append(event);
                                // Runs while start is still on the stack. The pointer is already
                                // assigned, because events come from start and not from the
                                // constructor.
                                if (event.value(QStringLiteral("event")) == QStringLiteral("started"))
                                    session->cancel(QStringLiteral("account_changed"));
                            },
                            {},
                            [] { return true; }},
        clock);
    session->start();
    EXPECT_EQ(names(), (QStringList{"started", "cancelled"}));
    // After the callback returns, start has to notice that the session is over. Going on to set
    // the deadline or open the microphone would leave them running for a cancelled session.
    EXPECT_EQ(clock.pendingTimers(), 0);
    EXPECT_FALSE(recorder.recording);
}
