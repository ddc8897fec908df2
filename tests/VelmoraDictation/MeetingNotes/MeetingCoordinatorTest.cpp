// The coordinator up to a started meeting: construction, offers and consent,
// model preparation and the start.

#include "MeetingCoordinatorFixture.h"

#include "MainThread.h"
#include "WaitForEvent.h"

#include <gtest/gtest.h>

namespace vrell {
namespace {

// Construction and the published model.

TEST_F(MeetingCoordinatorTest, StartsFromTheEngineAndTheLibraryAndInstallsTheDictationHooks)
{
    // The engine's readiness is set before make(), because modelReady() is checked straight after
    // construction with no wait in between.
    engine->ready = false;
    make();
    EXPECT_FALSE(subject().modelReady());
    EXPECT_EQ(subject().phase(), Phase::idle);
    EXPECT_TRUE(subject().records().isEmpty());
    // make() without an argument leaves the coordinator without a panel. Tests that look at a card
    // call make(true) instead.
    EXPECT_EQ(subject().panel(), nullptr);
    // The hook is called further down, so a missing one has to end the test here.
    ASSERT_TRUE(dictation.hooks.onDictationCaptureBegan);
    EXPECT_FALSE(dictation.hooks.meetingIsActive());
    EXPECT_FALSE(dictation.hooks.meetingIsPreparingModels());

    // The dictation object of the fixture still holds the hooks after this, so the calls below run
    // with their coordinator gone.
    coordinator.reset();
    // Hooks outliving their coordinator answer as if idle.
    EXPECT_FALSE(dictation.hooks.meetingIsActive());
    // The same hook throws MeetingCoordinatorError while a meeting is being prepared. Not throwing
    // here means that dictation is no longer held back.
    EXPECT_NO_THROW(dictation.hooks.onDictationCaptureBegan());
}

TEST_F(MeetingCoordinatorTest, RecoversALibraryWhereASummaryWasCutShort)
{
    {
        // The inner scope closes this store before make() opens the library, so the coordinator
        // can learn of the record only from what was saved.
        MeetingStore store(QStringLiteral("user-1"), directory.filePath(QStringLiteral("state")));
        MeetingRecord record;
        record.id = QUuid::createUuid();
        record.startedAt = 100;
        record.endedAt = 160;
        record.segments = {segment(QStringLiteral("Hello"), 0)};
        // A record still marked as summarizing is what a run that ended in the middle of a summary
        // leaves behind. The status to go back to is kept beside it, and it is cancelled here so
        // that a recovery that simply chose a completed status would be noticed.
        record.status = MeetingStatus::summarizing;
        record.statusBeforeSummary = MeetingStatus::cancelled;
        record.failureMessage = QStringLiteral(
            "Meeting processing was cancelled. Available transcript lines are saved.");
        record.updatedAt = 160;
        store.save(record);
    }
    make();
    ASSERT_EQ(subject().records().size(), 1);
    const MeetingRecord &recovered = subject().records().first();
    EXPECT_EQ(recovered.status, MeetingStatus::cancelled);
    EXPECT_EQ(recovered.failureMessage,
              QStringLiteral("Meeting processing was cancelled. Available transcript lines are saved."));
    // The remembered status is used up by the recovery. If it stayed set, the record would still
    // look as if a summary were under way.
    EXPECT_FALSE(recovered.statusBeforeSummary);
}

// Offers and consent.

TEST_F(MeetingCoordinatorTest, OffersManualAndDetectedCallsWithTheirTitles)
{
    make(true);
    subject().requestManualStart(true);
    EXPECT_EQ(subject().phase(), Phase::offered);
    EXPECT_EQ(subject().pendingConsentTitle(), QStringLiteral("Take microphone-only meeting notes?"));
    EXPECT_TRUE(subject().microphoneOnly());
    ASSERT_NE(subject().panel(), nullptr);
    // The reference is kept across the copy action, so the later check of copiedConsent reads the
    // updated state of the same card.
    const IndicatorModel &card = subject().panel()->model();
    EXPECT_EQ(card.mode(), IndicatorMode::meetingConsent);
    EXPECT_EQ(card.state().hint, QStringLiteral("Take microphone-only meeting notes?"));
    EXPECT_TRUE(card.state().microphoneOnly);
    EXPECT_FALSE(card.state().needsModel);

    card.trigger(&IndicatorActions::onCopy);
    EXPECT_EQ(copied, QStringList{MeetingNotesCoordinator::consentMessage});
    EXPECT_TRUE(subject().consentMessageCopied());
    EXPECT_TRUE(card.state().copiedConsent);

    // The manual offer is declined first, so that the offer checked further down can only come
    // from detection.
    subject().declineConsent();
    EXPECT_EQ(subject().phase(), Phase::idle);
    EXPECT_FALSE(subject().pendingConsentTitle());

    settings.setMeetingAutoDetect(true);
    subject().settingsChanged();
    processes->processes = {zoomCall};
    // One reading that shows the call is not enough for an offer. The phase stays idle until the
    // reading at 3000 ms finds the call still there.
    deliverReadingAt(0ms);
    EXPECT_EQ(subject().phase(), Phase::idle);
    deliverReadingAt(3000ms);
    EXPECT_EQ(subject().phase(), Phase::offered);
    EXPECT_EQ(subject().pendingConsentTitle(), QStringLiteral("Take notes for this Zoom call?"));
    EXPECT_FALSE(subject().microphoneOnly());
}

TEST_F(MeetingCoordinatorTest, ADeclinedCallIsNotOfferedAgainAndAnEndedCallWithdrawsItsOffer)
{
    settings.setMeetingAutoDetect(true);
    make();
    processes->processes = {zoomCall};
    deliverReadingAt(0ms);
    deliverReadingAt(3000ms);
    ASSERT_EQ(subject().phase(), Phase::offered);
    subject().declineConsent();
    // The call is still in the process list, so a detector that forgot the refusal would offer it
    // again with this reading.
    deliverReadingAt(5000ms);
    EXPECT_EQ(subject().phase(), Phase::idle);

    // The same call, ended and begun again, is a new call.
    processes->processes = {};
    // It takes two readings without the call to end it, the second after 20100 ms. The times start
    // again at 100 ms for each stretch of the test and do not form one rising timeline.
    deliverReadingAt(100ms);
    deliverReadingAt(20100ms);
    processes->processes = {zoomCall};
    deliverReadingAt(100ms);
    deliverReadingAt(3000ms);
    ASSERT_EQ(subject().phase(), Phase::offered);

    processes->processes = {};
    // A single reading without the call leaves the offer standing, so a short gap in the process
    // list does not take the card away. The reading at 20100 ms then withdraws the offer along
    // with its title.
    deliverReadingAt(100ms);
    EXPECT_EQ(subject().phase(), Phase::offered);
    deliverReadingAt(20100ms);
    EXPECT_EQ(subject().phase(), Phase::idle);
    EXPECT_FALSE(subject().pendingConsentTitle());
}

TEST_F(MeetingCoordinatorTest, DictationBlocksAcceptanceButNotTheOffer)
{
    make(true);
    // Set before the request, so the offer is made while dictation is already in the way. The card
    // still appears, but with its acceptance blocked.
    dictation.canStart = false;
    subject().requestManualStart(false);
    ASSERT_EQ(subject().phase(), Phase::offered);
    EXPECT_EQ(subject().consentBlockedReason(), QStringLiteral("Finish dictation or Osmet narration, then try again."));
    const IndicatorModel &card = subject().panel()->model();
    EXPECT_TRUE(card.state().acceptanceBlocked);
    EXPECT_EQ(card.state().message, QStringLiteral("Finish dictation or Osmet narration, then try again."));
    EXPECT_FALSE(card.actions.onPrepare);

    // The refusal is complete when the call returns: the offer stays open for another try, and the
    // status message carries its own wording, different from the reason on the card.
    subject().acceptConsent();
    EXPECT_EQ(subject().phase(), Phase::offered);
    EXPECT_EQ(subject().statusMessage(),
              QStringLiteral("Finish dictation or Osmet narration before starting meeting notes."));

    dictation.canStart = true;
    // The change is announced through the dictation object, and the reason may clear only after
    // this call has returned, hence the wait.
    dictation.changePhase();
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return !subject().consentBlockedReason(); }, 2000));

    // Narration is stricter than canStart, which is true again by now. It stops the offer from
    // being made at all, where a dictation that cannot start only blocks the acceptance.
    dictation.narrationActive = true;
    subject().declineConsent();
    subject().requestManualStart(false);
    EXPECT_EQ(subject().phase(), Phase::idle);
}

TEST_F(MeetingCoordinatorTest, ACardActionOfAReplacedOfferDoesNothing)
{
    make(true);
    subject().requestManualStart(false);
    // This is a copy, so it keeps the callbacks of the first offer after the panel has moved on to
    // the second.
    const IndicatorActions stale = subject().panel()->model().actions;
    subject().declineConsent();
    subject().requestManualStart(false);
    ASSERT_EQ(subject().phase(), Phase::offered);
    stale.onDecline();
    stale.onAccept();
    // A stale decline that got through would have left the phase idle, and a stale accept would
    // have moved it on. Staying offered rules out both.
    EXPECT_EQ(subject().phase(), Phase::offered);
}

// Model preparation.

TEST_F(MeetingCoordinatorTest, PreparationFromAnOfferPassesProgressThroughAndReturnsToTheOffer)
{
    engine->ready = false;
    engine->progressValues = {0.25, 0.75};
    // The closed gate holds the engine inside its preparation, so the states in between can be
    // checked without a race.
    engine->prepareGate.close();
    settings.setMeetingDiarization(true);
    make(true);
    subject().requestManualStart(false);
    // A QCoro task runs at once up to its first suspension, so the phase has already changed when
    // the call returns.
    QCoro::Task<void> preparing = subject().prepareModels();
    EXPECT_EQ(subject().phase(), Phase::preparing);
    EXPECT_TRUE(subject().preparingModels());
    EXPECT_TRUE(dictation.hooks.meetingIsPreparingModels());
    // Throwing is how the hook refuses a capture, so dictation cannot begin while the models are
    // being prepared.
    EXPECT_THROW(dictation.hooks.onDictationCaptureBegan(), MeetingCoordinatorError);
    // Progress reaches the coordinator through the main thread. Waiting for 0.75, the last of the
    // two values, shows that both have come through.
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return subject().modelProgress() == 0.75; }, 2000));
    EXPECT_EQ(subject().panel()->model().mode(), IndicatorMode::meetingSetup);
    EXPECT_EQ(engine->preparedWithDiarization, std::vector<bool>{true});

    engine->prepareGate.open();
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return !subject().preparingModels(); }, 2000));
    EXPECT_TRUE(subject().modelReady());
    EXPECT_EQ(subject().statusMessage(), QStringLiteral("Local meeting recognition is ready."));
    // Progress has a value only during a preparation. It is cleared at the end and does not stay
    // at 0.75.
    EXPECT_FALSE(subject().modelProgress());
    EXPECT_EQ(subject().phase(), Phase::offered);
    EXPECT_EQ(subject().panel()->model().mode(), IndicatorMode::meetingConsent);
    // The success text goes to the status message alone, so the consent card comes back without a
    // message on it.
    EXPECT_FALSE(subject().panel()->model().state().message);
}

TEST_F(MeetingCoordinatorTest, PreparationFailuresAndRefusalsArePublished)
{
    engine->ready = false;
    engine->readyAfterPreparation = false;
    engine->prepareFailure = QStringLiteral("The meeting voice model could not be downloaded.");
    make(true);
    subject().requestManualStart(false);
    QCoro::Task<void> preparing = subject().prepareModels();
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return !subject().preparingModels(); }, 2000));
    EXPECT_FALSE(subject().modelReady());
    EXPECT_EQ(subject().phase(), Phase::offered);
    // The offer outlives the failed preparation, and its card carries the engine's own text, so
    // the user can see the reason and try again.
    EXPECT_EQ(subject().panel()->model().state().message,
              QStringLiteral("The meeting voice model could not be downloaded."));

    // Declining first puts the coordinator at idle, which lets the check below show that a refused
    // preparation leaves the phase alone.
    subject().declineConsent();
    dictation.canStart = false;
    QCoro::Task<void> refused = subject().prepareModels();
    // No wait is needed, since the refusal comes before the task first suspends.
    EXPECT_EQ(subject().statusMessage(),
              QStringLiteral("Finish dictation or Osmet narration before preparing meeting models."));
    EXPECT_EQ(subject().phase(), Phase::idle);
    // The count is still one from the failed attempt, so the refused call never reached the
    // engine.
    EXPECT_EQ(engine->preparedWithDiarization.size(), 1u);
}

TEST_F(MeetingCoordinatorTest, CancellingAPreparationReturnsToIdleWithoutText)
{
    engine->ready = false;
    engine->prepareGate.close();
    make(true);
    subject().requestManualStart(false);
    QCoro::Task<void> preparing = subject().prepareModels();
    ASSERT_EQ(subject().panel()->model().mode(), IndicatorMode::meetingSetup);
    // On the setup card, declining means cancelling. The gate stays closed, so the preparation can
    // end only through its cancellation token.
    subject().panel()->model().trigger(&IndicatorActions::onDecline);
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return !subject().preparingModels(); }, 2000));
    EXPECT_EQ(subject().phase(), Phase::idle);
    EXPECT_FALSE(subject().statusMessage());
    // Cancelling gives up the offer as well, whereas a preparation that succeeds or fails goes
    // back to it.
    EXPECT_FALSE(subject().consent().pendingRequest());
    // The engine's own preparation was cancelled and has ended, so Prepare
    // may run again at once.
    ASSERT_EQ(engine->prepareTokens.size(), 1u);
    EXPECT_TRUE(engine->prepareTokens[0].isCancelled());
    engine->prepareGate.open();
    engine->ready = true;
    QCoro::Task<void> again = subject().prepareModels();
    EXPECT_TRUE(
        vrell::testing::waitWithin([&] { return subject().modelReady() && !subject().preparingModels(); }, 2000));
    // A second token shows that the repeated call reached the engine and was not turned away as
    // still preparing.
    EXPECT_EQ(engine->prepareTokens.size(), 2u);
}

TEST_F(MeetingCoordinatorTest, TurningNotesOffHidesTheSetupCardOfTheWithdrawnOffer)
{
    engine->ready = false;
    engine->progressValues = {0.25};
    engine->prepareGate.close();
    make(true);
    subject().requestManualStart(false);
    QCoro::Task<void> preparing = subject().prepareModels();
    ASSERT_EQ(subject().panel()->model().mode(), IndicatorMode::meetingSetup);
    settings.setMeetingNotesEnabled(false);
    subject().settingsChanged();
    EXPECT_FALSE(subject().panel()->isPresented());
    // Only the offer and its card are withdrawn. The engine is still held at the closed gate.
    EXPECT_TRUE(subject().preparingModels()) << "the preparation itself goes on";

    engine->prepareGate.open();
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return !subject().preparingModels(); }, 2000));
    // The preparation normally returns to its offer. With that offer withdrawn it has to end idle,
    // and it must not bring the hidden card back.
    EXPECT_EQ(subject().phase(), Phase::idle);
    EXPECT_FALSE(subject().panel()->isPresented());
}

TEST_F(MeetingCoordinatorTest, ProgressReportedAfterThePreparationEndedShowsNothing)
{
    engine->ready = false;
    engine->progressValues = {0.5};
    make();
    QCoro::Task<void> preparing = subject().prepareModels();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return !subject().preparingModels(); }, 2000));
    // The engine's value was still on its way to the main thread.
    bool delivered = false;
    // This marker is queued behind the value the engine reported earlier, so once it has run, that
    // value has had its turn and was dropped.
    MainThread::post([&delivered] { delivered = true; });
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return delivered; }, 2000));
    EXPECT_FALSE(subject().modelProgress());
}

TEST_F(MeetingCoordinatorTest, APreparationFromTheSettingsShowsNoPanelAndEndsIdle)
{
    engine->ready = false;
    make(true);
    // No offer comes before this call, so there is no consent card to return to and the result is
    // told through the status message alone.
    QCoro::Task<void> preparing = subject().prepareModels();
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return !subject().preparingModels(); }, 2000));
    EXPECT_EQ(subject().phase(), Phase::idle);
    EXPECT_FALSE(subject().panel()->isPresented());
    EXPECT_EQ(subject().statusMessage(), QStringLiteral("Local meeting recognition is ready."));
}

// Start.

TEST_F(MeetingCoordinatorTest, AcceptingWithoutAReadyModelKeepsTheOffer)
{
    engine->ready = false;
    make();
    subject().requestManualStart(false);
    subject().acceptConsent();
    EXPECT_EQ(subject().phase(), Phase::offered);
    EXPECT_EQ(subject().statusMessage(),
              QStringLiteral("Prepare the local model, then choose Take notes. Setup never starts recording."));
    // The request stays pending, so the same offer can be accepted once the model is ready.
    EXPECT_TRUE(subject().consent().pendingRequest());
}

TEST_F(MeetingCoordinatorTest, StartsARecordWithTheSettingsAndTheOffer)
{
    settings.setMeetingKeepRecordings(true);
    settings.setMeetingRetentionDays(30);
    settings.setMeetingDiarization(true);
    make(true);
    // The start time is compared exactly, which works only while the test's clock stands still. It
    // moves when clock.advance() is called at the end.
    const double before = seconds();
    const QUuid id = startRecording(true);
    const MeetingRecord record = stored(id);
    EXPECT_EQ(record.status, MeetingStatus::recording);
    EXPECT_EQ(record.startedAt, before);
    // Thirty days of 86,400 seconds make 2,592,000 seconds, counted from the start of the meeting
    // and not from its end.
    EXPECT_EQ(record.recordingExpiresAt, before + 2'592'000);
    EXPECT_FALSE(record.detectedApp);
    EXPECT_EQ(record.roster.value(QStringLiteral("you")), QStringLiteral("You"));
    EXPECT_EQ(record.roster.value(QStringLiteral("others")), QStringLiteral("Others"));
    ASSERT_EQ(engine->made.size(), 1u);
    EXPECT_TRUE(engine->made[0].microphoneOnly);
    EXPECT_TRUE(engine->made[0].diarization);
    EXPECT_EQ(engine->made[0].accountID, QStringLiteral("user-1"));
    EXPECT_TRUE(subject().store().isInFlight(id));
    EXPECT_TRUE(dictation.hooks.meetingIsActive());
    EXPECT_EQ(subject().panel()->model().mode(), IndicatorMode::meeting);
    EXPECT_EQ(subject().panel()->model().state().hint, QStringLiteral("Hold ⌥Space to dictate · Meeting mic pauses"));

    // The elapsed time is published some time after the clock moves, so it is polled. An advance
    // of 1500 ms has to show as at least 1.5 seconds.
    clock.advance(1500ms);
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return subject().elapsed() >= 1.5; }, 3000));
}

TEST_F(MeetingCoordinatorTest, AMicrophoneRefusalEndsTheStartWithoutARecord)
{
    microphoneGranted = false;
    make(true);
    subject().requestManualStart(false);
    subject().acceptConsent();
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return subject().phase() == Phase::idle; }, 2000));
    const QString refusal = QStringLiteral(
        "Microphone access is needed. Enable it in System Settings, then try again.");
    EXPECT_EQ(subject().statusMessage(), refusal);
    EXPECT_EQ(subject().panel()->model().mode(), IndicatorMode::meetingError);
    // Permission is settled before a record is made, so a refusal leaves nothing in the library.
    // The grant given by accepting is released too.
    EXPECT_TRUE(subject().records().isEmpty());
    EXPECT_FALSE(subject().consent().activeGrant());
}

TEST_F(MeetingCoordinatorTest, StoppingBeforeTheSessionExistsLeavesNoRecordAndNoText)
{
    // The closed gate keeps the microphone request unanswered, which holds the start at a point
    // where neither a record nor a session exists.
    microphoneGate.close();
    make(true);
    subject().requestManualStart(false);
    subject().acceptConsent();
    ASSERT_EQ(subject().phase(), Phase::preparing);
    EXPECT_THROW(dictation.hooks.onDictationCaptureBegan(), MeetingCoordinatorError);
    subject().panel()->model().trigger(&IndicatorActions::onDecline);
    // Stopping takes effect at once, without waiting for the microphone request to be answered.
    EXPECT_EQ(subject().phase(), Phase::idle);
    microphoneGate.open();
    // The late answer now reaches a start that was given up. Nothing should come of it, so there
    // is no event to wait for, only time to let pass.
    QTest::qWait(50);
    EXPECT_EQ(subject().phase(), Phase::idle);
    EXPECT_TRUE(subject().records().isEmpty());
    EXPECT_FALSE(subject().statusMessage());
    EXPECT_TRUE(engine->made.empty());
}

TEST_F(MeetingCoordinatorTest, StoppingWhileTheSessionStartsEndsTheRecordCancelled)
{
    engine->script->startGate.close();
    make(true);
    subject().requestManualStart(false);
    subject().acceptConsent();
    // The session exists from this point while its start is still held by the gate, so stopping
    // now finds a record to close.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return engine->latest() != nullptr; }, 2000));
    const QUuid id = engine->made[0].id;
    // Files are put in place by hand so that the check for their removal has something to find.
    writeTrackFiles(engine->made[0].directory);
    subject().stop();
    // The session is revoked within stop() itself, while the start is still held. Waiting for the
    // start to finish would leave it usable until then.
    EXPECT_TRUE(engine->latest()->revoked);
    engine->script->startGate.open();
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return subject().phase() == Phase::idle; }, 2000));
    const MeetingRecord record = stored(id);
    // Unlike a stop before the session exists, this one keeps the record and marks it cancelled
    // with its own text, while the status message stays empty.
    EXPECT_EQ(record.status, MeetingStatus::cancelled);
    EXPECT_EQ(record.failureMessage, QStringLiteral("Meeting setup was cancelled. You can start again when ready."));
    EXPECT_FALSE(subject().statusMessage());
    EXPECT_FALSE(subject().panel()->isPresented() && subject().panel()->model().mode() == IndicatorMode::meetingError);
    EXPECT_FALSE(trackFilesExist(engine->made[0].directory));
    EXPECT_FALSE(subject().store().isInFlight(id));
}

TEST_F(MeetingCoordinatorTest, AFailingSessionStartMarksTheRecordFailed)
{
    engine->script->startFailure = QStringLiteral("The microphone could not be opened.");
    make();
    subject().requestManualStart(false);
    subject().acceptConsent();
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return subject().phase() == Phase::idle; }, 2000));
    // The size is asserted because first() must not be called on an empty list.
    ASSERT_EQ(subject().records().size(), 1);
    EXPECT_EQ(subject().records().first().status, MeetingStatus::failed);
    EXPECT_EQ(subject().records().first().failureMessage, QStringLiteral("The microphone could not be opened."));
    // The engine's text appears both in the record and as the status, so the failure can be read
    // now and later in the library.
    EXPECT_EQ(subject().statusMessage(), QStringLiteral("The microphone could not be opened."));
}

} // namespace
} // namespace vrell
