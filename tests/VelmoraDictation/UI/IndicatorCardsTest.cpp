/*
 * Tests of the recording indicator: its cards, the view that holds them and the companion view
 * with the coach bubble. A shared model carries the state and the actions; a test changes the
 * model, and the card on show must follow. Clicks and key presses run the actions in the model,
 * which the fixture replaces with recorders that append a name to a list, so the order of calls
 * can be compared. Wording, precedence and clamping rules are static functions and are tested
 * without any widget.
 */
#include "ColourContrast.h"
#include "UI/Indicator/IndicatorConsentCard.h"
#include "UI/Indicator/IndicatorDictationCard.h"
#include "UI/Indicator/IndicatorMeetingCard.h"
#include "UI/Indicator/IndicatorStatusCard.h"
#include "UI/Indicator/IndicatorView.h"
#include "UI/Indicator/LevelMeter.h"
#include "UI/Indicator/RecordingIndicatorCompanionView.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace vrell {
namespace {

using M = IndicatorMode;

// A card of the given mode on a model, as the panel would show it.
class IndicatorCards : public ::testing::Test {
protected:
    // Sets the mode first, so the view starts with the right card, then sizes the view to the
    // height it wants at that width. A second call replaces the view; card references taken from
    // the earlier one must not be used after that.
    IndicatorView &view(M mode, int width = 440)
    {
        model.set(&IndicatorState::mode, mode);
        m_view = std::make_unique<IndicatorView>(model, DisplayAccessibilityOptions{}, width);
        m_view->resize(width, m_view->heightForWidth(width));
        m_view->show();
        return *m_view;
    }
    // Call view() first, as there is no view to ask before that. The cast checks that the mode led
    // to the expected kind of card. The reference is good until the view is replaced or a change
    // of mode swaps the card.
    template <typename Card> Card &card()
    {
        auto *card = dynamic_cast<Card *>(m_view->card());
        EXPECT_NE(card, nullptr);
        return *card;
    }
    // Sends the key to the view as a whole and not to a button, so what is tested is the view's
    // own handling of Return, Escape and Ctrl with a period.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(m_view.get(), Qt::Key(key), modifiers);
    }

    // Declared before m_view on purpose: members are destroyed in reverse order, so the view goes
    // first and the model it was built on outlives it.
    IndicatorModel model;
    QStringList calls;
    // Makes an action that appends its name to calls when it is run. It captures the fixture by
    // pointer, so it must not run after the test has ended.
    IndicatorActions::Action record(const QString &name)
    {
        return [this, name] { calls << name; };
    }

private:
    std::unique_ptr<IndicatorView> m_view;
};

TEST(IndicatorDictationCard, RecordingLabelPrecedence)
{
    // Each step adds a field and leaves the earlier ones set, so every new label also proves
    // precedence: the companion label wins over still listening, that over the lock, and the lock
    // over plain "Listening".
    IndicatorState state;
    EXPECT_EQ(IndicatorDictationCard::recordingLabel(state), "Listening");
    state.isLocked = true;
    EXPECT_EQ(IndicatorDictationCard::recordingLabel(state), "Hands-free");
    state.stillListening = true;
    EXPECT_EQ(IndicatorDictationCard::recordingLabel(state), "Still listening…");
    state.companionLabel = "Osmet narration";
    EXPECT_EQ(IndicatorDictationCard::recordingLabel(state), "Osmet narration");
}

TEST_F(IndicatorCards, RecordingRowFollowsTheModelAndItsFinishButtonTheLock)
{
    view(M::recording, 300);
    auto &row = card<IndicatorDictationCard>();
    EXPECT_TRUE(row.stopButton()->isHidden());
    // The spoken percentage is cut off, not rounded: 0.456 is 45.6 percent and is read as 45.
    model.set(&IndicatorState::level, 0.456f);
    EXPECT_EQ(row.meter()->litBarCount(), 6);
    EXPECT_EQ(row.meterItem()->accessibleName(), "Microphone level");
    EXPECT_EQ(row.meterItem()->accessibleDescription(), "45 percent");
    // Locking changes the label and brings out the finish button, which is hidden in an unlocked
    // recording. Both follow from one change in the model, on the same card.
    model.set(&IndicatorState::isLocked, true);
    EXPECT_EQ(row.label()->text(), "Hands-free");
    EXPECT_FALSE(row.stopButton()->isHidden());
    EXPECT_EQ(row.stopButton()->toolTip(), "Finish dictation — or press Esc");
    model.actions.onStop = record("stop");
    row.stopButton()->click();
    EXPECT_EQ(calls, QStringList{"stop"});
}

TEST_F(IndicatorCards, HintShowsItsTextOrNothingAsPlainText)
{
    view(M::hint, 480);
    auto &hint = card<IndicatorDictationCard>();
    // With no hint in the model the label is empty; there is no default text to fall back on.
    EXPECT_EQ(hint.label()->text(), "");
    model.set(&IndicatorState::hint, QString("<b>not bold</b>"));
    EXPECT_EQ(hint.label()->text(), "<b>not bold</b>");
    EXPECT_EQ(hint.label()->textFormat(), Qt::PlainText);
}

TEST_F(IndicatorCards, ModeChangeRebuildsTheCardWithTheGroupsPlate)
{
    IndicatorView &v = view(M::recording, 300);
    EXPECT_NE(dynamic_cast<IndicatorDictationCard *>(v.card()), nullptr);
    // Only the model is changed here. The same view object must replace its card, so v stays
    // usable while the old dictation card is gone.
    model.set(&IndicatorState::mode, M::meetingError);
    EXPECT_NE(dynamic_cast<IndicatorStatusCard *>(v.card()), nullptr);
    EXPECT_EQ(IndicatorView::cornerRadius(M::meetingError), 22);
    EXPECT_EQ(IndicatorView::cornerRadius(M::hint), 20);
    EXPECT_EQ(IndicatorView::padding(M::meeting), 18);
    EXPECT_EQ(IndicatorView::padding(M::recording), 14);
}

TEST(IndicatorConsentCard, TitlesAndExplanations)
{
    IndicatorState offer;
    EXPECT_EQ(IndicatorConsentCard::title(offer), "Take meeting notes?");
    // An unset hint gives the default title, but a hint that is set and empty counts as a title.
    // The code has to test whether a value is present, not whether the text is empty.
    offer.hint = "";
    EXPECT_EQ(IndicatorConsentCard::title(offer), ""); // an empty title is kept
    EXPECT_EQ(IndicatorConsentCard::subtitle(offer), "Nothing is recorded until you accept");
    EXPECT_EQ(IndicatorConsentCard::explanation(offer),
              "Your microphone and all audio played by other apps will be recorded. Audio stays on this Mac. Let "
              "everyone know before you begin.");
    offer.microphoneOnly = true;
    EXPECT_EQ(IndicatorConsentCard::explanation(offer),
              "Only your microphone will be recorded. Audio stays on this Mac. Let everyone know before you begin.");
    IndicatorState setup;
    setup.needsModel = true;
    // The hint is set to show that it is ignored: while a model is still needed, the setup title
    // replaces the name of the call.
    setup.hint = "Call";
    EXPECT_EQ(IndicatorConsentCard::title(setup), "Set up meeting notes");
    EXPECT_EQ(IndicatorConsentCard::subtitle(setup), "Prepare once. Choose when to record.");
    EXPECT_EQ(IndicatorConsentCard::explanation(setup),
              "Prepare the voice model for private, on-device transcription. Setup does not start a recording.");
}

TEST_F(IndicatorCards, ConsentOfferKeysCallTheActionsSetWhenPressed)
{
    view(M::meetingConsent);
    model.actions.onAccept = record("first accept");
    model.actions.onDecline = record("decline");
    model.actions.onAccept = record("accept"); // the last one installed counts
    // Qt has separate codes for the main Return key and the keypad's Enter, and both must accept.
    // With Escape between them, three presses give accept, decline, accept.
    press(Qt::Key_Return);
    press(Qt::Key_Escape);
    press(Qt::Key_Enter);
    EXPECT_EQ(calls, (QStringList{"accept", "decline", "accept"}));
    press(Qt::Key_Period, Qt::ControlModifier); // no stop on the consent card
    EXPECT_EQ(calls.size(), 3);
}

TEST_F(IndicatorCards, BlockedAcceptanceDisablesTakeNotesButNotTheOthers)
{
    view(M::meetingConsent);
    model.actions.onAccept = record("accept");
    model.actions.onDecline = record("decline");
    model.actions.onCopy = record("copy");
    model.set(&IndicatorState::message, QString("Finish dictation or Osmet narration, then try again."));
    model.set(&IndicatorState::acceptanceBlocked, true);
    auto &consent = card<IndicatorConsentCard>();
    EXPECT_FALSE(consent.primaryButton()->isEnabled());
    // The button is rendered to an image in its disabled state, so the contrast is measured on the
    // colours really drawn and not on palette values.
    EXPECT_GE(vrell::testing::labelContrast(consent.primaryButton()->grab().toImage()), 4.5)
        << "a disabled label is still read";
    EXPECT_FALSE(consent.messageLabel()->isHidden());
    // Return reaches a blocked acceptance and records nothing, so the list starts with the decline
    // from Escape. Copying is not blocked and may be repeated, which gives two entries.
    press(Qt::Key_Return);
    press(Qt::Key_Escape);
    consent.copyButton()->click();
    consent.copyButton()->click();
    EXPECT_EQ(calls, (QStringList{"decline", "copy", "copy"}));
}

TEST_F(IndicatorCards, SetupVariantPreparesOnlyWhenAPrepareActionIsSet)
{
    view(M::meetingConsent);
    // These two flags belong to the offer and are set to show that the setup variant goes its own
    // way: the copy button is hidden, and the main button depends only on there being a prepare
    // action.
    model.set(&IndicatorState::copiedConsent, true);
    model.set(&IndicatorState::acceptanceBlocked, true);
    model.set(&IndicatorState::needsModel, true);
    auto &consent = card<IndicatorConsentCard>();
    EXPECT_EQ(consent.primaryButton()->text(), "Prepare local model");
    EXPECT_FALSE(consent.primaryButton()->isEnabled());
    EXPECT_TRUE(consent.copyButton()->isHidden());
    press(Qt::Key_Return);
    EXPECT_TRUE(calls.isEmpty());

    model.actions.onPrepare = record("prepare");
    // The accept action is installed as well, so that a Return wrongly sent to it would show up in
    // the list. Only "prepare" may appear.
    model.actions.onAccept = record("accept");
    model.set(&IndicatorState::needsModel, true); // the panel's next assignment redraws
    EXPECT_TRUE(consent.primaryButton()->isEnabled()); // blocked acceptance does not matter here
    press(Qt::Key_Return);
    EXPECT_EQ(calls, QStringList{"prepare"});
}

TEST_F(IndicatorCards, CopyButtonAndEmptyMessage)
{
    view(M::meetingConsent);
    auto &consent = card<IndicatorConsentCard>();
    // An empty message hides its label just as a missing one would. This differs from the title,
    // where an empty text is kept.
    model.set(&IndicatorState::message, QString(""));
    EXPECT_TRUE(consent.messageLabel()->isHidden());
    EXPECT_EQ(consent.copyLabel()->text(), "Copy consent message");
    EXPECT_EQ(consent.copyButton()->toolTip(), "Copy a message to share with the people on this call");
    model.set(&IndicatorState::copiedConsent, true);
    EXPECT_EQ(consent.copyLabel()->text(), "Consent message copied");
    // The call name may hold markup characters, so it must be shown letter for letter and never be
    // read as rich text.
    model.set(&IndicatorState::hint, QString("<i>Weekly sync</i>"));
    EXPECT_EQ(consent.headingTitle()->text(), "<i>Weekly sync</i>");
    EXPECT_EQ(consent.headingTitle()->textFormat(), Qt::PlainText);
}

TEST(IndicatorStatusCard, ProgressClampsAndFallsBackToIndeterminate)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Finite values are clamped to the range 0 to 1, so 1.7 becomes 1 and -0.2 becomes 0. Infinity
    // is not clamped to 1: like NaN and a missing value it gives no number, which means progress
    // is unknown.
    EXPECT_EQ(IndicatorStatusCard::determinateProgress(1.7), 1.0);
    EXPECT_EQ(IndicatorStatusCard::determinateProgress(-0.2), 0.0);
    EXPECT_EQ(IndicatorStatusCard::determinateProgress(0.4), 0.4);
    EXPECT_EQ(IndicatorStatusCard::determinateProgress(std::nullopt), std::nullopt);
    EXPECT_EQ(IndicatorStatusCard::determinateProgress(nan), std::nullopt);
    EXPECT_EQ(IndicatorStatusCard::determinateProgress(infinity), std::nullopt);
}

TEST_F(IndicatorCards, SetupAndStartingCancelWithEscape)
{
    view(M::meetingSetup);
    model.actions.onDecline = record("cancel setup");
    auto &setup = card<IndicatorStatusCard>();
    // A maximum of 0 is how a Qt progress bar shows that it is busy without a known end. Once
    // progress is set, the bar gets a real range and 0.5 lands at its middle; the accessible name
    // changes with it.
    EXPECT_EQ(setup.progressBar()->maximum(), 0);
    EXPECT_EQ(setup.progressBar()->accessibleName(), "Preparing model");
    model.set(&IndicatorState::progress, 0.5);
    EXPECT_EQ(setup.progressBar()->value(), setup.progressBar()->maximum() / 2);
    EXPECT_EQ(setup.progressBar()->accessibleName(), "Model preparation");
    press(Qt::Key_Escape);
    // This replaces the view, so the setup reference above is no longer valid from here on. Escape
    // runs the decline action in both modes; the new recorder tells the second cancel from the
    // first.
    view(M::meetingStarting);
    model.actions.onDecline = record("cancel start");
    press(Qt::Key_Escape);
    press(Qt::Key_Return); // no default button
    EXPECT_EQ(calls, (QStringList{"cancel setup", "cancel start"}));
}

TEST_F(IndicatorCards, ErrorCardKeysAndDefaultMessage)
{
    view(M::meetingError);
    auto &error = card<IndicatorStatusCard>();
    EXPECT_EQ(error.messageLabel()->text(), "Open meeting notes to review what happened.");
    press(Qt::Key_Return); // unset actions do nothing
    // The error card takes its Return action from onPrepare, here recorded as "open", and Escape
    // runs onDismiss and not the onDecline used by the setup and starting cards.
    model.actions.onPrepare = record("open");
    model.actions.onDismiss = record("dismiss");
    press(Qt::Key_Return);
    press(Qt::Key_Escape);
    EXPECT_EQ(calls, (QStringList{"open", "dismiss"}));
}

TEST(IndicatorMeetingCard, DictationInstruction)
{
    // Fields pile up again to show precedence: a hint replaces the default line, a paused
    // microphone replaces the hint, and in a microphone-only meeting the paused text no longer
    // mentions Mac audio.
    IndicatorState state;
    EXPECT_EQ(IndicatorMeetingCard::dictationInstruction(state), "Hold your dictation key to dictate");
    state.hint = "Hold Right Option to dictate · Meeting mic pauses";
    EXPECT_EQ(IndicatorMeetingCard::dictationInstruction(state), *state.hint);
    state.micPaused = true;
    EXPECT_EQ(IndicatorMeetingCard::dictationInstruction(state), "Mic paused for dictation · Mac audio continues");
    state.microphoneOnly = true;
    EXPECT_EQ(IndicatorMeetingCard::dictationInstruction(state), "Microphone paused for dictation");
}

TEST(IndicatorMeetingCard, CoachControlChoice)
{
    using C = IndicatorMeetingCard::CoachControl;
    IndicatorState state;
    // The second argument decides whether a start button may be offered at all. After that, an
    // unavailable message wins over the button, and an existing bubble wins over both, even an
    // empty one.
    EXPECT_EQ(IndicatorMeetingCard::coachControl(state, false), C::none);
    EXPECT_EQ(IndicatorMeetingCard::coachControl(state, true), C::startButton);
    state.coachUnavailableMessage = "unavailable";
    EXPECT_EQ(IndicatorMeetingCard::coachControl(state, true), C::unavailable);
    state.coachBubble = MeetingCoachBubbleState{};
    EXPECT_EQ(IndicatorMeetingCard::coachControl(state, true), C::none);
}

TEST_F(IndicatorCards, MeetingCardShowsClockMetersAndStopsWithCtrlPeriod)
{
    view(M::meeting);
    auto &meeting = card<IndicatorMeetingCard>();
    // 3725 seconds are 3600 + 2 × 60 + 5, so the clock reads 1:02:05, with minutes and seconds
    // padded to two digits. The spoken form always uses plural units, hence "1 hours".
    model.set(&IndicatorState::elapsed, 3725.0);
    EXPECT_EQ(meeting.clock()->text(), "1:02:05");
    EXPECT_EQ(meeting.clock()->accessibleDescription(), "1 hours, 2 minutes, 5 seconds");
    model.set(&IndicatorState::level, 0.8f);
    // The pause wins over the level: the model still holds 0.8, yet no bar may be lit and the
    // meter is dimmed.
    model.set(&IndicatorState::micPaused, true);
    EXPECT_EQ(meeting.microphoneMeter()->litBarCount(), 0);
    EXPECT_TRUE(meeting.microphoneMeter()->isDimmed());
    EXPECT_EQ(meeting.microphoneItem()->accessibleDescription(), "Paused for dictation");
    EXPECT_FALSE(meeting.systemAudioItem()->isHidden());
    // Without system audio in the recording there is nothing for the second meter to show, so the
    // whole item is hidden.
    model.set(&IndicatorState::microphoneOnly, true);
    EXPECT_TRUE(meeting.systemAudioItem()->isHidden());
    press(Qt::Key_Period, Qt::ControlModifier); // unset: nothing
    model.actions.onStop = record("stop");
    press(Qt::Key_Period, Qt::ControlModifier);
    meeting.stopButton()->click();
    EXPECT_EQ(calls, (QStringList{"stop", "stop"}));
}

TEST_F(IndicatorCards, MeetingCoachControlAndNote)
{
    view(M::meeting);
    auto &meeting = card<IndicatorMeetingCard>();
    EXPECT_TRUE(meeting.startCoachButton()->isHidden());
    model.actions.onStartCoach = record("start coach");
    // A start action is now installed, but the message takes precedence, so the note appears in
    // place of the button. The short label keeps the reason in its tooltip and accessible name.
    model.set(&IndicatorState::coachUnavailableMessage,
              QString("Apple Intelligence is unavailable. Meeting notes still work."));
    EXPECT_TRUE(meeting.startCoachButton()->isHidden());
    EXPECT_FALSE(meeting.unavailableNote()->isHidden());
    EXPECT_EQ(meeting.unavailableNote()->toolTip(), "Apple Intelligence is unavailable. Meeting notes still work.");
    EXPECT_EQ(meeting.unavailableNote()->accessibleName(),
              "Local AI coach unavailable. Apple Intelligence is unavailable. Meeting notes still work.");
    // Clearing the message is enough to bring the button back, since the start action set earlier
    // is still in the model.
    model.set(&IndicatorState::coachUnavailableMessage, std::nullopt);
    EXPECT_FALSE(meeting.startCoachButton()->isHidden());
    meeting.startCoachButton()->click();
    EXPECT_EQ(calls, QStringList{"start coach"});
    EXPECT_TRUE(meeting.coachNote()->isHidden());
    // The note with the reason for stopping is separate from the start control and stays hidden
    // until there is a message. Markup in it is shown as plain text.
    model.set(&IndicatorState::coachStoppedMessage, QString("Stopped. <b>Plain</b>."));
    EXPECT_FALSE(meeting.coachNote()->isHidden());
    EXPECT_EQ(meeting.coachNote()->toolTip(), "Stopped. <b>Plain</b>.");
    EXPECT_EQ(meeting.coachNote()->textFormat(), Qt::PlainText);
}

TEST_F(IndicatorCards, LongDictationLineStacksAboveTheCoachControl)
{
    // Set before the view is built, so the start button is there from the first layout. Without a
    // coach control, the dictation line would have nothing to share its row with.
    model.actions.onStartCoach = [] {};
    view(M::meeting);
    auto &meeting = card<IndicatorMeetingCard>();
    EXPECT_TRUE(meeting.linesShareARow());
    // The longer text no longer fits beside the coach control at the view's width of 440, so the
    // layout must switch to two lines when the model changes, not just when the card is built.
    model.set(&IndicatorState::hint,
              QString("Hold Right Option + Right Command + Right Shift + Right Control to "
                      "dictate · Meeting mic pauses"));
    EXPECT_FALSE(meeting.linesShareARow());
}

TEST_F(IndicatorCards, CompanionViewShowsTheBubbleOnlyOnTheMeetingCard)
{
    QStringList built;
    std::function<void()> stop;
    // Stands in for the real bubble: it notes each suggestion it is asked to build and keeps the
    // stop action it is given. The locals it captures by reference are declared before the
    // companion and so outlive it.
    MeetingCoachBubbleFactory factory = [&](const MeetingCoachBubbleState &state, std::function<void()> stopAction) {
        built << state.suggestion.value_or("");
        stop = std::move(stopAction);
        return new QWidget;
    };
    model.set(&IndicatorState::coachBubble, MeetingCoachBubbleState{QString("Ask"), {}, false, {}});
    RecordingIndicatorCompanionView companion(model, {}, 440, factory);
    EXPECT_EQ(companion.bubble(), nullptr); // not in the recording mode
    model.set(&IndicatorState::mode, M::meeting);
    ASSERT_NE(companion.bubble(), nullptr);
    model.set(&IndicatorState::level, 0.3f); // an unchanged bubble is not rebuilt
    EXPECT_EQ(built, QStringList{"Ask"});
    // Installed after the factory was handed its stop action, and still reached by it. That action
    // must therefore look up onStopCoach when it runs and not keep a copy from when the bubble was
    // built.
    model.actions.onStopCoach = record("stop coach");
    stop();
    EXPECT_EQ(calls, QStringList{"stop coach"});
    // Removing the bubble state takes the bubble away although the mode is still the meeting one,
    // so both the mode and the state are needed for it to show.
    model.set(&IndicatorState::coachBubble, std::nullopt);
    EXPECT_EQ(companion.bubble(), nullptr);
}

} // namespace
} // namespace vrell
