/*
 * Runs the meeting notes page over a real coordinator, so that a click passes from the page
 * through the adapter to the coordinator, and the result is read back from the settings, the
 * coordinator's phase and the widgets. The fixture builds these three in that dependency order,
 * coordinator first and page last. Authorization is one flag read through callbacks, which lets a
 * test change it while the page is open.
 */
#include "FakeAudioProcessList.h"
#include "FakeIndicatorPlatform.h"
#include "FakeMeetingCollaborators.h"
#include "ManualClock.h"
#include "MeetingNotes/MeetingNotesCoordinator.h"
#include "Meetings/MeetingApp.h"
#include "Support/SettingsStore.h"
#include "UI/MeetingNotes/LiveMeetingCard.h"
#include "UI/MeetingNotes/MeetingNotesCoordinatorAdapter.h"
#include "UI/MeetingNotes/MeetingNotesSection.h"
#include "UI/MeetingNotes/MeetingWelcomePanel.h"
#include "UI/MeetingNotes/TextClipboard.h"

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace vrell {
namespace {

using namespace std::chrono_literals;
using Phase = MeetingCoordinatorPhase;

// Keeps the copied text in memory, so the tests neither read nor change the system clipboard.
class FakeTextClipboard final : public TextClipboard {
public:
    void setText(const QString &text) override { held = text; }
    QString text() const override { return held; }
    QString held;
};

// The page over the account's real coordinator, with doubles only for its
// engine, summarizer, coach and dictation.
class MeetingNotesPageWithCoordinator : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The engine and the process state are shared pointers, so the fixture keeps its own
        // handle on them, while the store, coach and watcher are handed over for good.
        coordinator = std::make_unique<MeetingNotesCoordinator>(MeetingNotesCoordinator::Collaborators{
            QStringLiteral("user-1"),
            settings,
            &dictation,
            std::make_unique<MeetingStore>(QStringLiteral("user-1"), directory.filePath(QStringLiteral("state"))),
            engine,
            std::make_shared<testing::FakeMeetingSummarizer>(),
            [] { return MeetingSummaryAvailability::available(); },
            std::make_unique<testing::FakeMeetingCoach>(),
            std::make_unique<AudioProcessWatcher>(std::make_unique<testing::FakeAudioProcessList>(processes), 0ms),
            MeetingDetectionCore(MeetingApp::catalog(), QUuid::createUuid(), 3.0, 20.0),
            [] { return answer(); },
            [this] { return authorized; },
            std::nullopt,
            clock,
            [this](const QString &text) {
                copied << text;
                return true;
            },
        });
        adapter = std::make_unique<MeetingNotesCoordinatorAdapter>(*coordinator, settings,
                                                                   [this] { return authorized; });
        MeetingNotesSectionServices services;
        services.clipboard = &clipboard;
        services.preferences = [] { return new QWidget; };
        page = std::make_unique<MeetingNotesSection>(*adapter, settings, services);
        page->resize(1000, 700);
        page->show();
    }

    // Completes with true without waiting on anything.
    static QCoro::Task<bool> answer() { co_return true; }

    void settle() { QTest::qWait(0); }

    // Member order matters. The defaults file needs the directory and the settings need the
    // defaults, and destruction runs in reverse, so the page goes before the adapter, the adapter
    // before the coordinator, and the coordinator before the settings and dictation it was given.
    QTemporaryDir directory;
    QSettings defaults{directory.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    SettingsStore settings{defaults, {}};
    testing::ManualClock clock;
    std::shared_ptr<testing::FakeMeetingEngine> engine = std::make_shared<testing::FakeMeetingEngine>();
    std::shared_ptr<testing::FakeAudioProcessList::State> processes =
        std::make_shared<testing::FakeAudioProcessList::State>();
    testing::FakeMeetingDictation dictation;
    bool authorized = true;
    QStringList copied;
    FakeTextClipboard clipboard;
    std::unique_ptr<MeetingNotesCoordinator> coordinator;
    std::unique_ptr<MeetingNotesCoordinatorAdapter> adapter;
    std::unique_ptr<MeetingNotesSection> page;
};

TEST_F(MeetingNotesPageWithCoordinator, SettingUpTurnsNotesOnOnlyForAnAuthorizedAccount)
{
    // Without authorization the click still opens the settings page but must leave the stored
    // switch off.
    authorized = false;
    page->welcome()->setUpButton()->click();
    EXPECT_FALSE(settings.meetingNotesEnabled());
    EXPECT_TRUE(page->showingSettings());

    // Going back closes the settings, so the last check shows the second click opening them again.
    page->backButton()->click();
    authorized = true;
    page->welcome()->setUpButton()->click();
    EXPECT_TRUE(settings.meetingNotesEnabled());
    EXPECT_TRUE(page->showingSettings());
}

TEST_F(MeetingNotesPageWithCoordinator, AManualOfferShowsTheCardAndItsConsentControls)
{
    settings.setMeetingNotesEnabled(true);
    // The switch was written straight to the store, so the coordinator is told to read its
    // settings again.
    coordinator->settingsChanged();
    settle();
    ASSERT_TRUE(page->welcome()->microphoneOnlyButton()->isVisible());
    page->welcome()->microphoneOnlyButton()->click();
    settle();
    // The click only makes an offer; the card then asks before any notes are taken.
    EXPECT_EQ(coordinator->phase(), Phase::offered);
    LiveMeetingCard *card = page->liveCard();
    ASSERT_TRUE(card->isVisible());
    EXPECT_EQ(card->titleLabel()->text(), QStringLiteral("Take microphone-only meeting notes?"));

    card->copyButton()->click();
    settle();
    // One click has three effects: the message lands on the page's clipboard, the coordinator
    // remembers the copy, and the button's label confirms it.
    EXPECT_EQ(clipboard.held, LiveMeetingCard::consentMessage);
    EXPECT_TRUE(coordinator->consentMessageCopied());
    EXPECT_EQ(card->copyButton()->text(), QStringLiteral("Consent message copied"));

    // Declining returns to idle, hides the card and also clears the remembered copy.
    card->declineButton()->click();
    settle();
    EXPECT_EQ(coordinator->phase(), Phase::idle);
    EXPECT_FALSE(card->isVisible());
    EXPECT_FALSE(coordinator->consentMessageCopied());
}

} // namespace
} // namespace vrell
