// The coordinator with a meeting under way: live capture, stop and finish,
// teardown, a lost account, wake and switching meeting notes off.

#include "MeetingCoordinatorFixture.h"
#include "WaitForEvent.h"

#include <gtest/gtest.h>

namespace vrell {
namespace {

// Live capture.

TEST_F(MeetingCoordinatorTest, LiveSegmentsAreSavedAndFeedTheCoach)
{
    make();
    const QUuid id = startRecording();
    FakeMeetingSession::Log &session = *engine->latest();
    const std::vector<MeetingSegment> first{segment(QStringLiteral("Hello"), 0)};
    // The second delivery repeats the first segment. A session hands over its whole list, which
    // replaces the stored one, so the record ends with 2 segments and not 3.
    const std::vector<MeetingSegment> second{first[0],
                                             segment(QStringLiteral("Hi there"), 2, QStringLiteral("others"))};
    session.callbacks.onSegments(first);
    session.callbacks.onSegments(second);
    EXPECT_EQ(stored(id).segments.size(), 2);
    // The coach is given the full list as well: the counts it saw are 1 and then 2.
    EXPECT_EQ(coach->updates, (std::vector<qsizetype>{1, 2}));
    // The library's list in memory follows the stored record.
    EXPECT_EQ(subject().records().first().segments.size(), 2);

    session.callbacks.onLevels(0.5f, 0.25f);
    EXPECT_EQ(subject().micLevel(), 0.5f);
    EXPECT_EQ(subject().systemLevel(), 0.25f);
    EXPECT_TRUE(session.callbacks.isCurrent());

    subject().startCoach(id);
    EXPECT_EQ(coach->started, std::vector<QUuid>{id});
    EXPECT_TRUE(coach->startedIsCurrent());
}

TEST_F(MeetingCoordinatorTest, CallbacksOfAnEarlierMeetingOrALostAccountChangeNothing)
{
    make();
    const QUuid first = startRecording();
    // Copied now, because engine->latest() refers to the second session once the next recording
    // starts.
    const MeetingSessionCallbacks earlier = engine->latest()->callbacks;
    subject().stop();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return subject().phase() == Phase::idle; }, 2000));
    const QUuid second = startRecording();
    ASSERT_NE(first, second);

    earlier.onSegments({segment(QStringLiteral("From the first meeting"), 0)});
    earlier.onLevels(0.9f, 0.9f);
    // An issue from the current session ends its meeting, so the phase below shows whether this
    // one was ignored.
    earlier.onIssue(QStringLiteral("The first meeting's microphone stopped."));
    EXPECT_FALSE(earlier.isCurrent());
    EXPECT_TRUE(stored(second).segments.isEmpty());
    EXPECT_EQ(subject().micLevel(), 0.0f);
    EXPECT_EQ(subject().phase(), Phase::recording);

    const MeetingSessionCallbacks current = engine->latest()->callbacks;
    // Nothing tells the coordinator about the lost account. The callbacks must check for
    // themselves when they are called, so segments and levels are dropped although the meeting is
    // the current one.
    authorized = false;
    current.onSegments({segment(QStringLiteral("After sign-out"), 0)});
    current.onLevels(0.5f, 0.5f);
    EXPECT_FALSE(current.isCurrent());
    EXPECT_TRUE(stored(second).segments.isEmpty());
    EXPECT_EQ(subject().micLevel(), 0.0f);
}

TEST_F(MeetingCoordinatorTest, DictationPausesAndResumesTheMeetingMicrophone)
{
    make();
    startRecording();
    FakeMeetingSession::Log &session = *engine->latest();
    // The dictation hooks are called by hand here; the meeting only pauses its microphone and goes
    // on recording.
    dictation.hooks.onDictationCaptureBegan();
    EXPECT_TRUE(subject().micPausedForDictation());
    EXPECT_EQ(session.pauses, 1);
    dictation.hooks.onDictationCaptureEnded();
    EXPECT_FALSE(subject().micPausedForDictation());
    EXPECT_EQ(session.resumes, 1);

    // The failure is set after one successful round, so it affects only the second resume.
    engine->script->resumeFailure = QStringLiteral("The microphone is in use by another application.");
    dictation.hooks.onDictationCaptureBegan();
    dictation.hooks.onDictationCaptureEnded();
    // A microphone that cannot come back ends the meeting with the reason.
    EXPECT_EQ(session.resumes, 1);
    // Only leaving the recording phase is checked, because the finish that follows may or may not
    // have ended by now.
    EXPECT_NE(subject().phase(), Phase::recording);
    EXPECT_EQ(subject().statusMessage(), QStringLiteral("The microphone is in use by another application."));
}

TEST_F(MeetingCoordinatorTest, ACallEndingStopsOnlyTheMeetingItsGrantBelongsTo)
{
    settings.setMeetingAutoDetect(true);
    make();
    startRecording();
    // A call that starts and ends while a manual meeting records is not offered and stops nothing.
    processes->processes = {zoomCall};
    // These two readings would bring an offer if the coordinator were idle, as the same call does
    // further down.
    deliverReadingAt(0ms);
    deliverReadingAt(3000ms);
    processes->processes = {};
    deliverReadingAt(100ms);
    // Long enough for a call to count as ended, yet the manual meeting goes on because its grant
    // came from no call.
    deliverReadingAt(20100ms);
    EXPECT_EQ(subject().phase(), Phase::recording);

    subject().stop();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return subject().phase() == Phase::idle; }, 2000));
    processes->processes = {zoomCall};
    // With the manual meeting over, the call is seen anew and has to last until the later reading
    // before it is offered.
    deliverReadingAt(100ms);
    deliverReadingAt(3000ms);
    ASSERT_EQ(subject().phase(), Phase::offered);
    subject().acceptConsent();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return subject().phase() == Phase::recording; }, 2000));
    const QUuid id = *subject().activeMeetingID();
    // The accepted offer carries the detected app into the record; this is the link that lets the
    // end of the call stop the meeting.
    EXPECT_EQ(stored(id).detectedApp, QStringLiteral("us.zoom.xos"));
    processes->processes = {};
    // A call that has just vanished does not end the meeting at once. The reading after 100ms
    // leaves it recording, and the one after 20100ms stops it, so a short gap in the readings
    // costs nothing.
    deliverReadingAt(100ms);
    EXPECT_EQ(subject().phase(), Phase::recording);
    deliverReadingAt(20100ms);
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return subject().phase() == Phase::idle; }, 2000));
    EXPECT_EQ(stored(id).status, MeetingStatus::completed);
}

// Stop and finish.

TEST_F(MeetingCoordinatorTest, FinishingCompletesTheRecordAtTheAudioDuration)
{
    summarizer->result.title = QStringLiteral("Budget review");
    make(true);
    const QUuid id = startRecording();
    // The files must exist beforehand, or the check that they are gone after finishing would prove
    // nothing.
    writeTrackFiles(engine->made[0].directory);
    const MeetingSegment separated = segment(QStringLiteral("Numbers look fine"), 3, QStringLiteral("speaker-1"));
    const MeetingSegment unnamed = segment(QStringLiteral("Agreed"), 5, QStringLiteral("speaker-2"));
    engine->script->result.segments = {segment(QStringLiteral("Hello"), 0), separated, unnamed};
    engine->script->result.duration = 42.5;
    // The roster tests two rules. The name for "you" is replaced by "You" whatever the session
    // reports, and "speaker-2", which has a segment but no entry, gets its own identifier as its
    // name.
    engine->script->result.roster = {{QStringLiteral("speaker-1"), QStringLiteral("Speaker 1")},
                                     {QStringLiteral("you"), QStringLiteral("Someone else")}};
    // Holds the finish open so that the state between stopping and completion can be checked.
    engine->script->finishGate.close();
    // The clock moves 90 seconds while the audio lasts 42.5, so the end time shows which one
    // counts: the record must end 42.5 seconds after its start.
    clock.advance(90s);
    subject().stop();
    EXPECT_EQ(subject().phase(), Phase::finishing);
    EXPECT_EQ(stored(id).status, MeetingStatus::transcribing);
    EXPECT_EQ(subject().panel()->model().mode(), IndicatorMode::meetingFinishing);
    // The session stays current while it finishes, unlike after a teardown, so what it still
    // delivers belongs to this meeting.
    EXPECT_TRUE(engine->latest()->callbacks.isCurrent());
    // A repeated stop during the finish does not disturb it; the record still completes once the
    // gate opens.
    subject().stop();
    EXPECT_EQ(coach->stopCount, 2);

    engine->script->finishGate.open();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return subject().phase() == Phase::idle; }, 2000));
    // The phase returns to idle before the summary is written, so the notes need a wait of their
    // own.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return stored(id).notes.has_value(); }, 2000));
    const MeetingRecord record = stored(id);
    EXPECT_EQ(record.endedAt, record.startedAt + 42.5);
    EXPECT_EQ(record.segments.size(), 3);
    EXPECT_EQ(record.roster.value(QStringLiteral("you")), QStringLiteral("You"));
    EXPECT_EQ(record.roster.value(QStringLiteral("speaker-1")), QStringLiteral("Speaker 1"));
    EXPECT_EQ(record.roster.value(QStringLiteral("speaker-2")), QStringLiteral("speaker-2"));
    EXPECT_EQ(record.status, MeetingStatus::completed);
    EXPECT_EQ(record.notes->title, QStringLiteral("Budget review"));
    EXPECT_FALSE(record.recordingKept);
    EXPECT_FALSE(trackFilesExist(engine->made[0].directory));
    EXPECT_FALSE(subject().activeMeetingID());
    EXPECT_FALSE(subject().store().isInFlight(id));
    // The panel may show something else by now; only the recording view is ruled out.
    EXPECT_FALSE(subject().panel()->isPresented() && subject().panel()->model().mode() == IndicatorMode::meeting);
}

TEST_F(MeetingCoordinatorTest, KeptRecordingsStayAndAWarningBecomesTheFailureMessage)
{
    settings.setMeetingKeepRecordings(true);
    // Without a usable model no summary runs, so none can replace the message checked below.
    availability = MeetingSummaryAvailability::unavailable(QStringLiteral("The language model is not downloaded."));
    make();
    const QUuid id = startRecording();
    writeTrackFiles(engine->made[0].directory);
    // Already set when recording starts. It is read before the finish to show that finishing does
    // not move it.
    const double expires = *stored(id).recordingExpiresAt;
    engine->script->result.segments = {segment(QStringLiteral("Hello"), 0)};
    engine->script->result.duration = 3;
    // The finish brings a message of its own, to show which one wins: the issue reported during
    // the recording is kept.
    engine->script->result.message = QStringLiteral("Speaker separation was skipped.");
    // An issue ends the meeting by itself, which is why stop() is never called in this test.
    engine->latest()->callbacks.onIssue(QStringLiteral("Transcription fell behind; some audio was skipped."));
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return subject().phase() == Phase::idle; }, 2000));
    const MeetingRecord record = stored(id);
    EXPECT_EQ(record.status, MeetingStatus::completed);
    EXPECT_EQ(record.failureMessage, QStringLiteral("Transcription fell behind; some audio was skipped."));
    EXPECT_EQ(subject().statusMessage(), QStringLiteral("Transcription fell behind; some audio was skipped."));
    EXPECT_TRUE(record.recordingKept);
    EXPECT_EQ(record.recordingExpiresAt, expires);
    EXPECT_TRUE(trackFilesExist(engine->made[0].directory));
}

// Transcription falling behind is shown, but the meeting records on; the
// skipped speech is transcribed when it ends, so the record keeps no warning.
TEST_F(MeetingCoordinatorTest, ATranscriptionNoticeLeavesTheMeetingRecording)
{
    availability = MeetingSummaryAvailability::unavailable(QStringLiteral("The language model is not downloaded."));
    make();
    const QUuid id = startRecording();
    const QString notice = QStringLiteral("Meeting transcription could not keep up. Some speech was skipped; the "
                                          "recording remains available until processing finishes.");
    // Unlike an issue, a notice only sets the status message; the session is not asked to finish.
    engine->latest()->callbacks.onNotice(notice);
    EXPECT_EQ(subject().phase(), Phase::recording);
    EXPECT_EQ(subject().statusMessage(), notice);
    EXPECT_EQ(engine->latest()->finishes, 0);

    engine->script->result.segments = {segment(QStringLiteral("Hello"), 0)};
    engine->script->result.duration = 60;
    subject().stop();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return subject().phase() == Phase::idle; }, 2000));
    const MeetingRecord record = stored(id);
    EXPECT_EQ(record.status, MeetingStatus::completed);
    // Once the finish has succeeded the notice is obsolete, so it appears neither in the record
    // nor as the status.
    EXPECT_EQ(record.failureMessage, std::nullopt);
    EXPECT_EQ(*record.endedAt - record.startedAt, 60);
    EXPECT_EQ(subject().statusMessage(), std::nullopt);
}

TEST_F(MeetingCoordinatorTest, ACancelledOrFailedFinishKeepsTheLiveTranscript)
{
    struct Case {
        bool cancels;
        QString failure;
        MeetingStatus status;
        QString message;
    };
    // A cancelled finish gets the coordinator's own text, while a failed one passes on the reason
    // the session gave.
    const std::vector<Case> cases{
        {true,
         {},
         MeetingStatus::cancelled,
         QStringLiteral("Meeting processing was cancelled. Available transcript lines are saved.")},
        {false, QStringLiteral("The audio files could not be finished."), MeetingStatus::failed,
         QStringLiteral("The audio files could not be finished.")},
    };
    // One coordinator serves both cases, so the second also shows that a new meeting can start
    // after the error of the first.
    make(true);
    for (const Case &scripted : cases) {
        engine->script->finishCancels = scripted.cancels;
        engine->script->finishFailure = scripted.failure.isEmpty() ? std::nullopt : std::optional(scripted.failure);
        const QUuid id = startRecording();
        // This line comes from live capture and not from the finish, so the one segment found
        // later is what was saved before things went wrong.
        engine->latest()->callbacks.onSegments({segment(QStringLiteral("Hello"), 0)});
        subject().stop();
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return subject().phase() == Phase::idle; }, 2000));
        const MeetingRecord record = stored(id);
        EXPECT_EQ(record.status, scripted.status);
        EXPECT_EQ(record.failureMessage, scripted.message);
        EXPECT_EQ(record.segments.size(), 1);
        EXPECT_EQ(subject().statusMessage(), scripted.message);
        EXPECT_EQ(subject().panel()->model().mode(), IndicatorMode::meetingError);
        // A saved transcript alone is not enough: a meeting that did not complete is not
        // summarized by itself.
        EXPECT_TRUE(summarizer->calls.empty());
    }
}

TEST_F(MeetingCoordinatorTest, SummariesRunOnlyWithAnAvailableModelAndATranscript)
{
    struct Case {
        bool available;
        bool withSegments;
        bool summarized;
    };
    make();
    // Both conditions are needed: a model without a transcript and a transcript without a model
    // each give no run, and only the third case has both.
    for (const Case &scripted : {Case{true, false, false}, Case{false, true, false}, Case{true, true, true}}) {
        summarizer->calls.clear();
        availability = scripted.available
            ? MeetingSummaryAvailability::available()
            : MeetingSummaryAvailability::unavailable(QStringLiteral("The language model is not downloaded."));
        // The script carries over from one round to the next, so old segments must be cleared
        // before each.
        engine->script->result.segments.clear();
        if (scripted.withSegments)
            engine->script->result.segments = {segment(QStringLiteral("Hello"), 0)};
        const QUuid id = startRecording();
        subject().stop();
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return subject().phase() == Phase::idle; }, 2000));
        // A run that must not happen cannot be waited for. The short pause gives an unwanted one
        // time to show up.
        QTest::qWait(20);
        EXPECT_EQ(!summarizer->calls.empty(), scripted.summarized);
        EXPECT_EQ(stored(id).status, MeetingStatus::completed);
        // A skipped summary is not an error, so the user sees no message.
        EXPECT_FALSE(subject().statusMessage());
    }
}

TEST_F(MeetingCoordinatorTest, TeardownSavesTheMeetingCancelledBeforeItsAudioGoes)
{
    for (bool keep : {false, true}) {
        settings.setMeetingKeepRecordings(keep);
        // Each round needs a new coordinator, because one that was shut down stays retired, as the
        // end of the loop shows.
        make(true);
        const QUuid id = startRecording();
        writeTrackFiles(engine->made.back().directory);
        FakeMeetingSession::Log *session = engine->latest();
        QCoro::Task<void> shutdown = subject().shutdown();
        // These checks come before the shutdown is awaited. Revoking the session, leaving the
        // recording phase, taking down the panel and retiring the coach must be done by the time
        // the call returns, so nothing from the meeting gets in while the rest is pending.
        EXPECT_TRUE(session->revoked);
        EXPECT_EQ(subject().phase(), Phase::idle);
        EXPECT_FALSE(subject().activeMeetingID());
        EXPECT_FALSE(subject().panel()->isPresented() && subject().panel()->model().mode() == IndicatorMode::meeting);
        EXPECT_TRUE(coach->isInvalidated);
        runBlocking(shutdown);
        EXPECT_EQ(session->cancels, 1);
        const MeetingRecord record = stored(id);
        EXPECT_EQ(record.status, MeetingStatus::cancelled);
        EXPECT_EQ(record.failureMessage, QStringLiteral("Recording stopped when this account session ended."));
        EXPECT_FALSE(subject().store().isInFlight(id));
        // Teardown follows the same setting as a normal finish: the audio is deleted unless
        // recordings are kept.
        EXPECT_EQ(trackFilesExist(engine->made.back().directory), keep);

        // Late callbacks of the retired meeting change nothing.
        session->callbacks.onSegments({segment(QStringLiteral("Too late"), 9)});
        EXPECT_FALSE(session->callbacks.isCurrent());
        EXPECT_TRUE(stored(id).segments.isEmpty());
        subject().invalidate();
        // A retired coordinator ignores a new start, even though the account is still authorized
        // here.
        subject().requestManualStart(false);
        EXPECT_EQ(subject().phase(), Phase::idle);
    }
}

TEST_F(MeetingCoordinatorTest, TeardownDuringAPreparationWaitsForIt)
{
    engine->ready = false;
    engine->prepareGate.close();
    make();
    QCoro::Task<void> preparing = subject().prepareModels();
    ASSERT_TRUE(subject().preparingModels());
    QCoro::Task<void> shutdown = subject().shutdown();
    // Returns while the gate is still closed, so the preparation still reads as running afterwards
    // and has set no status message.
    runBlocking(shutdown);
    EXPECT_TRUE(subject().preparingModels());
    EXPECT_FALSE(subject().statusMessage());
    // Lets the held preparation run on, so it is not left stuck at the gate when the test ends.
    engine->prepareGate.open();
}

TEST_F(MeetingCoordinatorTest, LosingTheAccountRetiresTheCoordinatorAtItsNextStep)
{
    make();
    startRecording();
    // Losing the account sends no signal. The coordinator notices it when stop() is called, and
    // then retires instead of finishing the meeting.
    authorized = false;
    subject().stop();
    EXPECT_TRUE(subject().isInvalidated());
    EXPECT_EQ(subject().phase(), Phase::idle);

    authorized = true;
    // The first coordinator stays retired even with the account back, so waking is tested on a new
    // one.
    make();
    authorized = false;
    subject().didWake();
    EXPECT_TRUE(subject().isInvalidated());
}

TEST_F(MeetingCoordinatorTest, WakeReanchorsDetectionAndSweepsTheLibrary)
{
    settings.setMeetingAutoDetect(true);
    make();
    processes->processes = {zoomCall};
    deliverReadingAt(0ms);
    // Stands for the time asleep. It must not count towards how long the call has been seen.
    clock.advance(2000ms);
    const int before = processes->reads;
    subject().didWake();
    // Waking takes a reading of its own; the later steps are measured from it, so it has to arrive
    // first.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return processes->reads > before; }, 5000));
    // Counted from before the sleep, the call would be 4000ms old and offered. Counted from the
    // wake it is 2000ms old, so nothing is offered until the next step brings it to 3000ms.
    deliverReadingAt(2000ms);
    EXPECT_EQ(subject().phase(), Phase::idle);
    deliverReadingAt(1000ms);
    EXPECT_EQ(subject().phase(), Phase::offered);
}

TEST_F(MeetingCoordinatorTest, TurningMeetingNotesOffStopsAStartingMeetingButNotAPreparation)
{
    // Keeps the accepted meeting in its starting phase, since it cannot get past the microphone
    // step.
    microphoneGate.close();
    make();
    subject().requestManualStart(false);
    subject().acceptConsent();
    ASSERT_EQ(subject().phase(), Phase::preparing);
    settings.setMeetingNotesEnabled(false);
    // The meeting is dropped while the gate is still closed, so switching off does not wait for
    // the microphone.
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return subject().phase() == Phase::idle; }, 2000));
    microphoneGate.open();

    engine->ready = false;
    engine->prepareGate.close();
    settings.setMeetingNotesEnabled(true);
    // Gives the changed setting time to take effect before the next step.
    QTest::qWait(20);
    QCoro::Task<void> preparing = subject().prepareModels();
    settings.setMeetingNotesEnabled(false);
    QTest::qWait(20);
    // Preparing the models is not a meeting, so it goes on with meeting notes switched off.
    EXPECT_TRUE(subject().preparingModels());
    engine->prepareGate.open();
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return subject().phase() == Phase::idle; }, 2000));
}

} // namespace
} // namespace vrell
