/*
 * Drives the recording indicator panel through its dictation, meeting and coach modes on
 * hand-moved time, then checks the window, the model state behind it and the spoken announcements.
 * A typical test builds a panel from the fixture's services, calls a show method, advances the
 * manual timers and reads the result back. The fakes are shared with the panel, so a test steers
 * it by changing their members. Sampled values such as the level or the meeting clock move only
 * when the timers advance, and a coach change needs a publish followed by a turn of the timers.
 */
#include "FakeIndicatorPlatform.h"
#include "ManualIndicatorTimers.h"
#include "UI/Indicator/IndicatorWindow.h"
#include "UI/Indicator/RecordingIndicatorCompanionView.h"
#include "UI/Indicator/RecordingIndicatorPanel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace vrell {
namespace {

using namespace std::chrono_literals;
using M = IndicatorMode;

class IndicatorPanel : public ::testing::Test {
protected:
    // The panel works on the fixture's own fakes: tests change the idle time after building a
    // panel and read announcements back from the display. The fixture therefore has to outlive the
    // panel, which holds while panels are locals of the test body.
    IndicatorPanelServices services(MeetingCoachBubbleFactory factory = {})
    {
        return {clock, timers, idle, display, &availability, std::move(factory)};
    }

    testing::ManualClock clock;
    // Takes the clock declared above, so the two must stay in this order; members are initialised
    // in the order of declaration.
    testing::ManualIndicatorTimers timers{clock};
    testing::FakeInputIdleTime idle;
    testing::FakeDisplayAccessibility display;
    testing::FakeCoachAvailability availability;
    float level = 0;
    // Reads the member at the time of the call, so a test can change the level after show() and
    // the next tick picks it up.
    RecordingIndicatorPanel::LevelProvider levels = [this] { return level; };
};

TEST_F(IndicatorPanel, RecordingPresentsWithoutFocusAndFeedsTheMeter)
{
    RecordingIndicatorPanel panel(services());
    // The window is built by the first presentation, not by the constructor.
    EXPECT_EQ(panel.window(), nullptr);
    level = 0.4f;
    panel.show(levels);
    ASSERT_NE(panel.window(), nullptr);
    EXPECT_TRUE(panel.isPresented());
    EXPECT_TRUE(panel.window()->isVisible());
    EXPECT_FALSE(panel.window()->acceptsKeyboard());
    EXPECT_TRUE(panel.window()->ignoresMouse());
    EXPECT_EQ(panel.window()->accessibleName(), "Velmora Vrell meeting controls");
    EXPECT_EQ(panel.window()->width(), 300);
    // The provider already returns 0.4, but show() does not sample it; the model keeps 0 until the
    // meter timer fires, for which 40 ms is enough.
    EXPECT_EQ(panel.model().state().level, 0);
    timers.advance(40ms);
    EXPECT_EQ(panel.model().state().level, 0.4f);
    EXPECT_TRUE(display.announcements.isEmpty()); // dictation modes say nothing

    panel.showTranscribing();
    EXPECT_FALSE(panel.hasLevelTimer());
    // Transcribing has nothing to sample, so no repeating timer of any kind may be left running.
    EXPECT_EQ(timers.repeatingCount(), 0);
}

TEST_F(IndicatorPanel, PlacesItselfOnTheScreenUnderThePointer)
{
    RecordingIndicatorPanel panel(services());
    panel.show(levels);
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = panel.window()->geometry();
    EXPECT_EQ(frame.center().x(), visible.center().x());
    // The frame keeps 96 below it and at least 16 above. With an area 900 high starting at 0 and a
    // frame 52 high, that is max(16, 900 - 96 - 52) = 752.
    EXPECT_EQ(frame.y(), std::max(visible.y() + 16, visible.y() + visible.height() - 96 - frame.height()));
    EXPECT_GE(frame.height(), 52);
}

TEST_F(IndicatorPanel, AHintHidesAfterThreeSecondsOfItsOwnGeneration)
{
    RecordingIndicatorPanel panel(services());
    panel.showHint("first");
    timers.advance(2000ms);
    panel.showHint("second");
    // The clock is now at 3500 ms: the first hint was due to end at 3000 ms, the second, shown at
    // 2000 ms, ends at 5000 ms.
    timers.advance(1500ms); // the first hint's time-out finds a newer generation
    EXPECT_TRUE(panel.isPresented());
    EXPECT_EQ(panel.model().state().hint, "second");
    timers.advance(1500ms);
    EXPECT_FALSE(panel.isPresented());
    // The panel stops counting as presented at once, while its window stays until the fade is
    // over; 200 ms covers that.
    timers.advance(200ms);
    EXPECT_FALSE(panel.window()->isVisible());
    EXPECT_EQ(panel.model().mode(), M::hint); // hiding keeps the mode
}

TEST_F(IndicatorPanel, RecordingAfterAHintOutlivesTheHintTimeout)
{
    RecordingIndicatorPanel panel(services());
    panel.showHint("hint");
    timers.advance(1000ms);
    panel.show(levels);
    // The hint would have ended at 3000 ms and the clock now stands at 4000 ms, so its late
    // time-out must not hide the recording that replaced it.
    timers.advance(3000ms);
    EXPECT_TRUE(panel.isPresented());
    EXPECT_EQ(panel.model().mode(), M::recording);
}

TEST_F(IndicatorPanel, PresentingDuringTheFadeOutKeepsTheWindow)
{
    RecordingIndicatorPanel panel(services());
    panel.show(levels);
    const qint64 generation = panel.hideGeneration();
    panel.hide();
    EXPECT_EQ(panel.hideGeneration(), generation + 1);
    EXPECT_TRUE(panel.window()->ignoresMouse());
    // No time has passed since hide(), so this is the value the fade is heading for. The mouse is
    // let through from the same moment, not from the end of the fade.
    EXPECT_EQ(panel.window()->alpha(), 0);
    panel.showTranscribing();
    EXPECT_EQ(panel.window()->alpha(), 1);
    // Well beyond the 200 ms in which an abandoned hint's window is gone, so the hide that was
    // under way must have been dropped.
    timers.advance(500ms);
    EXPECT_TRUE(panel.window()->isVisible());
}

TEST_F(IndicatorPanel, ReduceMotionHidesWithoutAFade)
{
    display.current.reduceMotion = true;
    RecordingIndicatorPanel panel(services());
    panel.show(levels);
    panel.hide();
    // Advancing by zero runs what is already due, so the window has to go without any fade time
    // passing.
    timers.advance(0ms);
    EXPECT_FALSE(panel.window()->isVisible());
}

TEST_F(IndicatorPanel, LockingBeforeAnyPresentationCreatesNoWindow)
{
    RecordingIndicatorPanel panel(services());
    // Before the first presentation the lock is only recorded in the model; it is not a reason to
    // show anything.
    panel.showLocked();
    EXPECT_TRUE(panel.model().state().isLocked);
    EXPECT_EQ(panel.window(), nullptr);
}

TEST_F(IndicatorPanel, LockingTakesTheMouseAtOnceButTheKeyboardOnlyOnTheNextPresentation)
{
    RecordingIndicatorPanel panel(services());
    panel.show(levels);
    panel.showLocked();
    // Locking changes the mouse handling and the width, 300 to 360, on the window already shown.
    // Accepting the keyboard waits for the next show call, here showTranscribing().
    EXPECT_FALSE(panel.window()->ignoresMouse());
    EXPECT_FALSE(panel.window()->acceptsKeyboard());
    EXPECT_EQ(panel.window()->width(), 360);
    panel.showTranscribing();
    EXPECT_TRUE(panel.window()->acceptsKeyboard());
}

TEST_F(IndicatorPanel, StillListeningAfterLongSilenceWhileTheUserIsIdle)
{
    RecordingIndicatorPanel panel(services());
    panel.show(levels);
    panel.showLocked();
    idle.idleSeconds = 1; // the user keeps moving the mouse
    // 31 s of silence is long enough, but an idle time of 1 s shows the user is present and holds
    // the prompt back. Once the idle time reads 7, a single tick brings it up.
    timers.advance(31s);
    EXPECT_FALSE(panel.model().state().stillListening);
    idle.idleSeconds = 7;
    timers.advance(40ms);
    EXPECT_TRUE(panel.model().state().stillListening);
    // A voice clears the prompt and restarts the count of silence, so the 29 s below are still too
    // short and the further 2 s make it 31 s.
    level = 0.2f; // voice again
    timers.advance(40ms);
    EXPECT_FALSE(panel.model().state().stillListening);
    level = 0;
    timers.advance(29s);
    EXPECT_FALSE(panel.model().state().stillListening);
    timers.advance(2s);
    EXPECT_TRUE(panel.model().state().stillListening);
}

TEST_F(IndicatorPanel, NeverStillListeningUnlessLocked)
{
    // Silence and idle time are both past their limits here, which leaves the missing lock as the
    // one thing that keeps the prompt away.
    idle.idleSeconds = 100;
    RecordingIndicatorPanel panel(services());
    panel.show(levels);
    timers.advance(40s);
    EXPECT_FALSE(panel.model().state().stillListening);
}

TEST_F(IndicatorPanel, PausedNarrationShowsZeroAndStopsTheMeter)
{
    level = 0.9f;
    RecordingIndicatorPanel panel(services());
    // The first argument is the paused flag. The narration counts as locked without a call to
    // showLocked(), and while paused the 0.9 on offer from the provider is never sampled.
    panel.showOsmet(true, levels);
    EXPECT_EQ(panel.model().state().companionLabel, "Osmet paused");
    EXPECT_TRUE(panel.model().state().isLocked);
    EXPECT_FALSE(panel.hasLevelTimer());
    timers.advance(1s);
    EXPECT_EQ(panel.model().state().level, 0);
    panel.showOsmet(false, levels);
    EXPECT_EQ(panel.model().state().companionLabel, "Osmet narration");
    timers.advance(40ms);
    EXPECT_EQ(panel.model().state().level, 0.9f);
}

TEST_F(IndicatorPanel, HideKeepsTheDictationFinishActionButClearsMeetingActions)
{
    RecordingIndicatorPanel panel(services());
    int stops = 0;
    panel.model().actions.onStop = [&] { ++stops; };
    panel.show(levels);
    panel.hide();
    // The action is still set after hide(), so a dictation can be finished once its panel has
    // gone.
    panel.model().trigger(&IndicatorActions::onStop);
    EXPECT_EQ(stops, 1);

    panel.showMeetingError("failed", [] {});
    // Set after the card is shown, so that the hide() below is what has to clear it. In a meeting
    // mode that call empties the actions, where after dictation it left them alone.
    panel.model().actions.onStop = [&] { ++stops; };
    panel.hide();
    const IndicatorActions &actions = panel.model().actions;
    EXPECT_FALSE(actions.onStop || actions.onPrepare || actions.onDismiss || actions.onAccept);
}

TEST_F(IndicatorPanel, MeetingModesAnnounceOncePerPresentationRun)
{
    RecordingIndicatorPanel panel(services());
    panel.showMeetingSetup(std::nullopt, [] {});
    panel.showMeetingSetup(0.3, [] {});
    panel.showMeetingSetup(0.6, [] {});
    // Repeating a mode is silent but still takes the new progress. A change of mode or a hide
    // starts a new run, so the count goes 1 for three setups, 2 for two starts and 3 after the
    // hide.
    EXPECT_EQ(panel.model().state().progress, 0.6);
    EXPECT_EQ(display.announcements, QStringList{"Preparing the local meeting model. No recording has started."});
    panel.showMeetingStarting([] {});
    panel.showMeetingStarting([] {});
    EXPECT_EQ(display.announcements.size(), 2);
    panel.hide();
    panel.showMeetingStarting([] {});
    EXPECT_EQ(display.announcements.size(), 3);
    EXPECT_EQ(display.announcements.last(), "Starting meeting notes. Check the system permission prompt.");
}

TEST_F(IndicatorPanel, SetupProgressUpdatesInPlaceWithoutANewPresentation)
{
    RecordingIndicatorPanel panel(services());
    panel.showMeetingSetup(std::nullopt, [] {});
    const qint64 generation = panel.hideGeneration();
    QWidget *content = panel.window()->content();
    panel.showMeetingSetup(0.5, [] {});
    // An unchanged generation and the same content widget show that the progress went into the
    // existing card. This shortcut holds only while the card is presented, as the restart after
    // hide() checks.
    EXPECT_EQ(panel.hideGeneration(), generation);
    EXPECT_EQ(panel.window()->content(), content);
    // A setup restarted after the card was hidden is shown again.
    panel.hide();
    panel.showMeetingSetup(std::nullopt, [] {});
    EXPECT_TRUE(panel.isPresented());
}

TEST_F(IndicatorPanel, ConsentCopiedOnlyInTheConsentMode)
{
    RecordingIndicatorPanel panel(services());
    // A fresh model is in recording mode, where there is no consent message to mark as copied, so
    // the call has no effect.
    panel.confirmConsentCopied();
    EXPECT_FALSE(panel.model().state().copiedConsent);
    MeetingConsentRequest request;
    request.title = "Take meeting notes?";
    panel.showMeetingConsent(request);
    EXPECT_TRUE(panel.window()->acceptsKeyboard());
    EXPECT_FALSE(panel.window()->ignoresMouse());
    panel.confirmConsentCopied();
    EXPECT_TRUE(panel.model().state().copiedConsent);
    EXPECT_EQ(display.announcements.last(), "Consent message copied");
    // Asking again is a new request, so the mark from the earlier copy must not carry over.
    panel.showMeetingConsent(request);
    EXPECT_FALSE(panel.model().state().copiedConsent);
}

TEST_F(IndicatorPanel, MeetingTimerUpdatesLevelsClockAndPauseUntilTheModeChanges)
{
    RecordingIndicatorPanel panel(services());
    double elapsed = 10;
    bool paused = false;
    MeetingCardFeeds feeds;
    // The second value of the pair becomes systemLevel, so swapping the two would show each meter
    // the other's level.
    feeds.levelProvider = [&] { return std::pair{0.3f, 0.6f}; };
    feeds.elapsedProvider = [&] { return elapsed; };
    feeds.isMicPausedProvider = [&] { return paused; };
    feeds.dictationHint = "Hold Right Option to dictate · Meeting mic pauses";
    panel.showMeeting(feeds);
    // A reference, so the checks further down read the live state and not a snapshot.
    const IndicatorState &state = panel.model().state();
    // Unlike the dictation level, the meeting values are sampled once on presenting, before any
    // timer has fired.
    EXPECT_EQ(state.elapsed, 10);
    EXPECT_EQ(state.systemLevel, 0.6f);
    EXPECT_EQ(state.hint, feeds.dictationHint);
    EXPECT_EQ(display.announcements.last(), "Meeting recording started");
    EXPECT_EQ(panel.window()->width(), 440);

    elapsed = 11;
    paused = true;
    // One advance of 100 ms is enough for the feeds to be read again. The pause is announced
    // because the value differs from the last one read, and so is the return.
    timers.advance(100ms);
    EXPECT_EQ(state.elapsed, 11);
    EXPECT_TRUE(state.micPaused);
    EXPECT_EQ(display.announcements.last(), "Meeting microphone paused for dictation");
    paused = false;
    timers.advance(100ms);
    EXPECT_EQ(display.announcements.last(), "Meeting microphone resumed");

    panel.showMeetingFinishing();
    elapsed = 99;
    timers.advance(500ms);
    // The provider would now give 99; a state that stays at 11 shows the feeds are no longer
    // polled after the change of mode.
    EXPECT_EQ(state.elapsed, 11);
    EXPECT_TRUE(panel.window()->ignoresMouse());
}

TEST_F(IndicatorPanel, ErrorCardDismissHidesThePanel)
{
    RecordingIndicatorPanel panel(services());
    int opens = 0;
    panel.showMeetingError("The system audio could not be captured.", [&] { ++opens; });
    EXPECT_EQ(panel.model().state().message, "The system audio could not be captured.");
    // The callback given to showMeetingError() is stored as onPrepare, while onDismiss is supplied
    // by the panel itself and hides it.
    panel.model().trigger(&IndicatorActions::onPrepare);
    EXPECT_EQ(opens, 1);
    panel.model().trigger(&IndicatorActions::onDismiss);
    EXPECT_FALSE(panel.isPresented());
}

class IndicatorPanelCoach : public IndicatorPanel {
protected:
    // Presents a quiet meeting whose stop action leads to the fake coach, so coach.stopCount tells
    // whether a stop request made it through the panel.
    void showMeeting(RecordingIndicatorPanel &panel)
    {
        MeetingCardFeeds feeds;
        feeds.levelProvider = [] { return std::pair{0.0f, 0.0f}; };
        feeds.elapsedProvider = [] { return 0.0; };
        feeds.isMicPausedProvider = [] { return false; };
        feeds.onStartCoach = [] {};
        feeds.onStopCoach = [this] { coach.stop(); };
        panel.showMeeting(feeds);
    }

    testing::FakeMeetingCoach coach;
};

TEST_F(IndicatorPanelCoach, RunningCoachBecomesABubbleAndStoppingLeavesItsMessage)
{
    int bubblesBuilt = 0;
    std::function<void()> bubbleStop;
    RecordingIndicatorPanel panel(services([&](const MeetingCoachBubbleState &, std::function<void()> stop) {
                                      ++bubblesBuilt;
                                      // Kept so that the test can press the bubble's stop button
                                      // without building a real bubble.
                                      bubbleStop = std::move(stop);
                                      return new QWidget;
                                  }),
                                  nullptr, &coach);
    showMeeting(panel);
    EXPECT_FALSE(panel.model().state().coachBubble);

    coach.running = true;
    coach.currentSuggestion = "  Ask about the budget.\n";
    coach.titles = {"Sales guide"};
    coach.publish();
    EXPECT_FALSE(panel.model().state().coachBubble); // applied after the change settles
    timers.advance(0ms);
    // The suggestion arrives with its surrounding blanks and line break trimmed off.
    const MeetingCoachBubbleState expected{QString("Ask about the budget."), std::nullopt, false, {"Sales guide"}};
    EXPECT_EQ(panel.model().state().coachBubble, expected);
    auto *view = qobject_cast<RecordingIndicatorCompanionView *>(panel.window()->content());
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->bubble(), nullptr);
    ASSERT_TRUE(bubbleStop);
    // The request travels from the bubble through the panel to the meeting's onStopCoach feed,
    // which calls coach.stop().
    bubbleStop();
    EXPECT_EQ(coach.stopCount, 1);

    coach.running = false;
    coach.currentMessage = "Coach stopped.";
    coach.publish();
    timers.advance(0ms);
    EXPECT_FALSE(panel.model().state().coachBubble);
    EXPECT_EQ(panel.model().state().coachStoppedMessage, "Coach stopped.");

    // The stopped message outlives the bubble but not the presentation: hiding the panel drops it.
    panel.hide();
    EXPECT_FALSE(panel.model().state().coachStoppedMessage);
}

TEST_F(IndicatorPanelCoach, UnchangedCoachValuesDoNotRepositionAndBlankSuggestionsAreNone)
{
    RecordingIndicatorPanel panel(services(), nullptr, &coach);
    showMeeting(panel);
    coach.running = true;
    coach.currentSuggestion = " \n ";
    coach.publish();
    timers.advance(0ms);
    // Trimming " \n " leaves nothing, which counts as no suggestion, yet the bubble itself is
    // there because the coach is running.
    EXPECT_EQ(panel.model().state().coachBubble->suggestion, std::nullopt);
    QWidget *content = panel.window()->content();
    coach.publish();
    timers.advance(0ms);
    // Publishing the same values again must not rebuild the card, so the content widget stays the
    // same object.
    EXPECT_EQ(panel.window()->content(), content);
}

TEST_F(IndicatorPanelCoach, UnavailableReasonAndEndedSession)
{
    availability.message = "Apple Intelligence is unavailable. Meeting notes still work.";
    RecordingIndicatorPanel panel(services(), nullptr, &coach);
    showMeeting(panel);
    EXPECT_EQ(panel.model().state().coachUnavailableMessage, availability.message);
    coach.isInvalidated = true;
    coach.publish();
    timers.advance(0ms);
    // An invalidated coach takes precedence over the availability message, which is still set at
    // this point.
    EXPECT_EQ(panel.model().state().coachUnavailableMessage, "This account session ended.");
}

TEST_F(IndicatorPanelCoach, ReleasedCoachCountsAsNone)
{
    auto *shortLived = new testing::FakeMeetingCoach;
    shortLived->running = true;
    RecordingIndicatorPanel panel(services(), nullptr, shortLived);
    // The coach was marked as running, so a panel that went on using the deleted object would show
    // a bubble. It must notice the deletion and act as if it had been given no coach.
    delete shortLived;
    showMeeting(panel);
    EXPECT_FALSE(panel.model().state().coachBubble);
    EXPECT_FALSE(panel.model().state().coachUnavailableMessage);
}

TEST_F(IndicatorPanelCoach, CoachActionsClearedOutsideTheMeetingCard)
{
    RecordingIndicatorPanel panel(services(), nullptr, &coach);
    showMeeting(panel);
    EXPECT_TRUE(panel.model().actions.onStartCoach);
    panel.showMeetingFinishing();
    // The coach actions belong to the meeting card; leaving them set would let a later mode start
    // or stop a coach.
    EXPECT_FALSE(panel.model().actions.onStartCoach);
    EXPECT_FALSE(panel.model().actions.onStopCoach);
}

} // namespace
} // namespace vrell
