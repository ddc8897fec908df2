/*
 * Tests the card that takes a meeting from the consent offer through preparing and recording to
 * finishing. The tests set fields on a fake coordinator and call card(phase), which refreshes the
 * one card and lets them read its widgets; clicks then travel back as names in the coordinator's
 * call list. The copy button is checked through a fake clipboard that can refuse a write, because
 * the coordinator is told of a copy only when the clipboard holds the message.
 */
#include "UI/MeetingNotes/LiveMeetingCard.h"
#include "FakeMeetingNotesCoordinator.h"
#include "UI/MeetingNotes/FirstFittingStack.h"
#include "UI/MeetingNotes/TextClipboard.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace vrell {
namespace {

using Phase = MeetingCoordinatorPhase;

// A clipboard that, when it refuses, keeps what it held before.
class FakeTextClipboard final : public TextClipboard {
public:
    void setText(const QString &text) override
    {
        // Refused writes are counted too, which tells a failed copy from one never tried.
        ++writes;
        if (!refuses)
            held = text;
    }
    QString text() const override { return held; }

    bool refuses = false;
    // Starts with other text, so reading it back after a refused write cannot match the consent
    // message.
    QString held = QStringLiteral("something older");
    int writes = 0;
};

class LiveMeetingCardTest : public ::testing::Test {
protected:
    // Builds the card on the first call and reuses it afterwards, so a reference from an earlier
    // call shows the new values. The refresh comes before the resize because the sections for the
    // phase change the height hint, and the card must be shown or isVisible() would be false for
    // each of its children.
    LiveMeetingCard &card(Phase phase)
    {
        coordinator.currentPhase = phase;
        if (!m_card)
            m_card = std::make_unique<LiveMeetingCard>(coordinator, clipboard, false);
        m_card->refresh();
        m_card->resize(640, m_card->sizeHint().height());
        m_card->show();
        return *m_card;
    }

    testing::FakeMeetingNotesCoordinator coordinator;
    FakeTextClipboard clipboard;
    // Declared after the coordinator and clipboard it was built with, so it is destroyed before
    // them.
    std::unique_ptr<LiveMeetingCard> m_card;
};

TEST_F(LiveMeetingCardTest, TitleByPhase)
{
    // A title from the coordinator replaces the offer's own, the preparing wording depends on
    // whether models are being prepared, and the recording wording on whether only the microphone
    // is used.
    const struct {
        Phase phase;
        std::optional<QString> pendingTitle;
        bool preparingModels;
        bool microphoneOnly;
        const char *title;
    } cases[] = {
        {Phase::offered, std::nullopt, false, false, "Take meeting notes?"},
        {Phase::offered, QStringLiteral("Take notes for this Zoom call?"), false, false,
         "Take notes for this Zoom call?"},
        {Phase::preparing, std::nullopt, true, false, "Preparing meeting model\u2026"},
        {Phase::preparing, std::nullopt, false, false, "Starting meeting notes\u2026"},
        {Phase::recording, std::nullopt, false, false, "Recording meeting"},
        {Phase::recording, std::nullopt, false, true, "Recording microphone"},
        {Phase::finishing, std::nullopt, false, false, "Finishing notes\u2026"},
    };
    for (const auto &c : cases) {
        // All three fields are set in every round, so nothing carries over from the case before.
        coordinator.consentTitle = c.pendingTitle;
        coordinator.preparing = c.preparingModels;
        coordinator.micOnly = c.microphoneOnly;
        EXPECT_EQ(card(c.phase).titleLabel()->text(), QString::fromUtf8(c.title));
    }
}

TEST_F(LiveMeetingCardTest, SectionsByPhase)
{
    coordinator.status = QStringLiteral("Local meeting recognition is ready.");
    const struct {
        Phase phase;
        bool offered, preparing, recording, stop;
    } cases[] = {
        {Phase::offered, true, false, false, false},
        {Phase::preparing, false, true, false, false},
        {Phase::recording, false, false, true, true},
        {Phase::finishing, false, false, false, false},
    };
    for (const auto &c : cases) {
        LiveMeetingCard &shown = card(c.phase);
        EXPECT_EQ(shown.explanationLabel()->isVisible(), c.offered);
        EXPECT_EQ(shown.cancelButton()->isVisible(), c.preparing);
        EXPECT_EQ(shown.meter(0)->isVisible(), c.recording);
        EXPECT_EQ(shown.stopButton()->isVisible(), c.stop);
        EXPECT_EQ(shown.elapsedLabel()->isVisible(), c.stop);
        // The status line shows in every phase, without a dismiss control.
        EXPECT_TRUE(shown.statusLabel()->isVisible());
        EXPECT_EQ(shown.statusLabel()->text(), QStringLiteral("Local meeting recognition is ready."));
    }
}

TEST_F(LiveMeetingCardTest, OfferExplainsWhatIsRecordedAndWhatComesFirst)
{
    coordinator.micOnly = true;
    coordinator.ready = false;
    LiveMeetingCard &offer = card(Phase::offered);
    EXPECT_EQ(offer.explanationLabel()->text(),
              QStringLiteral("Only your microphone will be recorded. Let everyone know before you start. Nothing is "
                             "captured until you choose Take notes."));
    EXPECT_EQ(offer.acceptButton()->text(), QStringLiteral("Prepare model\u2026"));
    EXPECT_TRUE(offer.setupHint()->isVisible());
    QSignalSpy setup(&offer, &LiveMeetingCard::openModelSetupRequested);
    offer.openModelSetupButton()->click();
    EXPECT_EQ(setup.count(), 1);
    offer.acceptButton()->click();
    // The list holds one entry: the setup button went out as a signal and made no coordinator
    // call.
    EXPECT_EQ(coordinator.calls, QStringList{QStringLiteral("prepareModels")});

    coordinator.micOnly = false;
    coordinator.ready = true;
    // The same card is refreshed, so offer now shows the ready state.
    card(Phase::offered);
    EXPECT_EQ(offer.explanationLabel()->text(),
              QStringLiteral("Your microphone and Mac audio will be recorded. Let everyone know before you start. "
                             "Nothing is captured until you choose Take notes."));
    EXPECT_EQ(offer.acceptButton()->text(), QStringLiteral("Take notes"));
    EXPECT_FALSE(offer.setupHint()->isVisible());
    offer.acceptButton()->click();
    offer.declineButton()->click();
    // Skips prepareModels, recorded in the first half.
    EXPECT_EQ(coordinator.calls.mid(1),
              (QStringList{QStringLiteral("acceptConsent"), QStringLiteral("declineConsent")}));
}

TEST_F(LiveMeetingCardTest, BlockedConsentDisablesOnlyTheAcceptButton)
{
    // A reason for blocking is shown word for word, and the way out through declining stays open.
    coordinator.blockedReason = QStringLiteral("Finish dictation or Osmet narration, then try again.");
    LiveMeetingCard &offer = card(Phase::offered);
    EXPECT_FALSE(offer.acceptButton()->isEnabled());
    EXPECT_TRUE(offer.declineButton()->isEnabled());
    EXPECT_TRUE(offer.blockedLabel()->isVisible());
    EXPECT_EQ(offer.blockedLabel()->text(), QStringLiteral("Finish dictation or Osmet narration, then try again."));
}

TEST_F(LiveMeetingCardTest, NarrowCardPutsTheCopyButtonAboveTheDecisions)
{
    LiveMeetingCard &offer = card(Phase::offered);
    offer.resize(900, offer.height());
    EXPECT_EQ(offer.consentControls()->currentIndex(), 0);
    // Half the width the controls ask for cannot hold them side by side, so the second arrangement
    // is used.
    offer.resize(offer.consentControls()->sizeHint().width() / 2, offer.height());
    EXPECT_EQ(offer.consentControls()->currentIndex(), 1);
    EXPECT_EQ(offer.copyButton()->text(), QStringLiteral("Copy consent message"));
}

TEST_F(LiveMeetingCardTest, CopyingMarksCopiedOnlyOnceTheClipboardHoldsTheMessage)
{
    LiveMeetingCard &offer = card(Phase::offered);
    clipboard.refuses = true;
    offer.copyButton()->click();
    EXPECT_EQ(clipboard.writes, 1);
    // The write was made but the clipboard still holds the older text, so the card does not report
    // a copy.
    EXPECT_FALSE(coordinator.copied);
    offer.refresh();
    EXPECT_EQ(offer.copyButton()->text(), QStringLiteral("Copy consent message"));

    clipboard.refuses = false;
    offer.copyButton()->click();
    EXPECT_EQ(clipboard.held, LiveMeetingCard::consentMessage);
    EXPECT_EQ(clipboard.held,
              QStringLiteral("I\u2019d like to take meeting notes using Velmora Vrell. Audio and transcription stay on "
                             "my Mac. Please let me know if you don\u2019t want me to record this conversation."));
    EXPECT_TRUE(coordinator.copied);
    EXPECT_EQ(coordinator.indicatorConfirmations, 1);
    // A repeated click succeeds as well, and the label stays at its copied wording.
    offer.copyButton()->click();
    offer.refresh();
    EXPECT_EQ(offer.copyButton()->text(), QStringLiteral("Consent message copied"));
}

TEST_F(LiveMeetingCardTest, CopyingNeedsACurrentAuthorizedSession)
{
    LiveMeetingCard &offer = card(Phase::offered);
    coordinator.isInvalidated = true;
    offer.copyButton()->click();
    // Each flag is tried with the other at its passing value, so either one alone is enough to
    // stop the copy.
    coordinator.isInvalidated = false;
    coordinator.authorized = false;
    offer.copyButton()->click();
    // No write at all: the session is checked before the clipboard is touched.
    EXPECT_EQ(clipboard.writes, 0);
    EXPECT_FALSE(coordinator.copied);
}

TEST_F(LiveMeetingCardTest, CancelSetupDeclinesWhileCancelStopsTheStart)
{
    coordinator.preparing = true;
    LiveMeetingCard &setup = card(Phase::preparing);
    EXPECT_EQ(setup.cancelButton()->text(), QStringLiteral("Cancel setup"));
    EXPECT_EQ(setup.preparingLabel()->text(),
              QStringLiteral("No audio is being recorded. When setup finishes, choose Take notes to begin."));
    setup.cancelButton()->click();
    // During model setup cancelling makes two calls, first ending the preparation and then
    // declining the offer; during an ordinary start, below, it makes the single call stop.
    EXPECT_EQ(coordinator.calls, (QStringList{QStringLiteral("cancelPreparation"), QStringLiteral("declineConsent")}));

    coordinator.calls.clear();
    coordinator.preparing = false;
    card(Phase::preparing);
    EXPECT_EQ(setup.cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(setup.preparingLabel()->text(),
              QStringLiteral("Checking audio access. Recording begins only after access is granted."));
    setup.cancelButton()->click();
    EXPECT_EQ(coordinator.calls, QStringList{QStringLiteral("stop")});
}

TEST_F(LiveMeetingCardTest, PreparationProgressIsClamped)
{
    coordinator.preparing = true;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The bar runs to 1000, so 0.25 gives 250; 1.7 is cut to 1000, -0.2 and NaN give 0, and no
    // progress hides the bar.
    const struct {
        std::optional<double> progress;
        bool shown;
        int value;
    } cases[] = {
        {std::nullopt, false, 0}, {0.25, true, 250}, {1.7, true, 1000}, {-0.2, true, 0}, {nan, true, 0},
    };
    for (const auto &c : cases) {
        coordinator.progress = c.progress;
        LiveMeetingCard &setup = card(Phase::preparing);
        EXPECT_EQ(setup.preparationProgress()->isVisible(), c.shown);
        if (c.shown) {
            EXPECT_EQ(setup.preparationProgress()->value(), c.value);
        }
    }
}

TEST_F(LiveMeetingCardTest, MetersClampAndFollowThePause)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A finite level is clamped to 0 through 1, so 3.0 shows as 1, while infinity and NaN show as
    // 0: an unusable level reads as silence, not as full volume.
    const struct {
        float level;
        double shown;
    } cases[] = {{0.5f, 0.5}, {3.0f, 1.0}, {-1.0f, 0}, {nan, 0}, {inf, 0}, {0, 0}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(LiveMeetingCard::meterValue(c.level), c.shown) << c.level;

    coordinator.mic = 0.5f;
    coordinator.system = 3.0f;
    // 3723 seconds are 1 hour (3600), 2 minutes (120) and 3 seconds.
    coordinator.elapsedSeconds = 3723;
    LiveMeetingCard &recording = card(Phase::recording);
    EXPECT_EQ(recording.elapsedLabel()->text(), QStringLiteral("1:02:03"));
    EXPECT_EQ(recording.meterLabel(0)->text(), QStringLiteral("You"));
    EXPECT_EQ(recording.meter(0)->value(), 500);
    EXPECT_EQ(recording.meter(0)->accessibleName(), QStringLiteral("You audio level"));
    EXPECT_EQ(recording.meter(1)->value(), 1000);
    EXPECT_TRUE(recording.meter(1)->isVisible());
    EXPECT_FALSE(recording.pausedNote()->isVisible());

    // The microphone level is still 0.5, so the 0 read below comes from the pause and not from
    // silence.
    coordinator.micPaused = true;
    // Recording the microphone alone hides the second meter.
    coordinator.micOnly = true;
    card(Phase::recording);
    EXPECT_EQ(recording.meterLabel(0)->text(), QStringLiteral("You \u00B7 paused"));
    EXPECT_EQ(recording.meter(0)->value(), 0);
    EXPECT_FALSE(recording.meter(1)->isVisible());
    EXPECT_TRUE(recording.pausedNote()->isVisible());

    recording.stopButton()->click();
    EXPECT_EQ(coordinator.calls, QStringList{QStringLiteral("stop")});
    EXPECT_EQ(recording.stopButton()->accessibleName(), QStringLiteral("Stop taking meeting notes"));
}

} // namespace
} // namespace vrell
