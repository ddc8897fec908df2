/*
 * Pins down the pure rules that turn a Snapshot into menu rows, a status line and a tray icon
 * look, without creating any widget. The tests start from a default or a ready snapshot, change a
 * few fields and compare the result of rows, statusLine or iconLook. Many table cases set two
 * conditions at once, and these fix which one wins. Positions matter too: the first row opens the
 * app or signs in, the second is the status line, and a history problem or setup row comes third.
 */
#include "UI/Windows/StatusMenu.h"

#include <gtest/gtest.h>

namespace vrell::StatusMenu {
namespace {

using State = VelmoraMenuBarIcon::State;

// The baseline that table cases alter. It leaves the microphone and accessibility fields at their
// defaults, which count as granted: the unchanged snapshot reads "Hold ⌥Space to dictate" and
// offers no setup row.
Snapshot signedInAndReady()
{
    Snapshot snapshot;
    snapshot.authenticated = true;
    snapshot.onboardingComplete = true;
    snapshot.hotkeyTapEnabled = true;
    snapshot.hotkeyName = QStringLiteral("⌥Space");
    snapshot.transcriberState = TranscriberState::ready();
    snapshot.userEmail = QStringLiteral("ada@example.com");
    return snapshot;
}

// Separators become "---", so the expected lists also fix where the menu is divided.
QStringList titles(const QList<Row> &rows)
{
    QStringList result;
    for (const Row &row : rows)
        result.append(row.kind == Row::Kind::separator ? QStringLiteral("---") : row.title);
    return result;
}

// Returns the first row with the action, or null if there is none. The pointer leads into the
// given list, so it must not be kept after that list is gone; a temporary list lasts only to the
// end of its statement.
const Row *find(const QList<Row> &rows, Action action)
{
    for (const Row &row : rows) {
        if (row.action == action)
            return &row;
    }
    return nullptr;
}

TEST(StatusMenu, SignedOutHoldsOnlySignInStatusUpdatesAndQuit)
{
    Snapshot snapshot;
    // This and the next three fields would each add rows for a signed-in user: a voice download
    // retry, the last dictation, a relaunch and meeting notes. Signed out, none of them may
    // appear.
    snapshot.transcriberState = TranscriberState::failed(QStringLiteral("x"));
    snapshot.hasLastTranscription = true;
    snapshot.executableReplaced = true;
    snapshot.meetingPhase = MeetingCoordinatorPhase::idle;
    const QList<Row> menu = rows(snapshot);
    EXPECT_EQ(titles(menu),
              (QStringList{QStringLiteral("Sign in to Velmora Vrell…"), QStringLiteral("Sign in to use Velmora Vrell"),
                           QStringLiteral("---"), QStringLiteral("Check for Updates…"), QStringLiteral("---"),
                           QStringLiteral("Quit Velmora Vrell")}));
    EXPECT_FALSE(menu.at(1).enabled);
    // The shortcut is only the key; the modifier is added where the real menu is built.
    EXPECT_EQ(menu.last().shortcut, QStringLiteral("q"));
}

TEST(StatusMenu, AHistoryProblemStandsDisabledUnderTheStatusLineSignedInOrOut)
{
    const QString problem = QStringLiteral(
        "History could not be saved. Copy any text you want to keep before quitting.");
    // A default snapshot is signed out, so the pair covers both forms of the menu. In each, the
    // opening or sign-in row and the status line come first, which puts the problem at index 2.
    for (Snapshot snapshot : {Snapshot{}, signedInAndReady()}) {
        snapshot.historyError = problem;
        const QList<Row> menu = rows(snapshot);
        // Stops the test before at(2) could reach past the end of a shorter list.
        ASSERT_GE(menu.size(), 3);
        EXPECT_EQ(menu.at(2).title, problem);
        EXPECT_FALSE(menu.at(2).enabled);
        EXPECT_EQ(menu.at(2).action, Action::none);
    }
}

TEST(StatusMenu, SignedInAndReadyListsEveryAccountRow)
{
    Snapshot snapshot = signedInAndReady();
    snapshot.meetingPhase = MeetingCoordinatorPhase::idle;
    snapshot.hasLastTranscription = true;
    snapshot.executableReplaced = true;
    snapshot.availableVersion = QStringLiteral("2.0.0");
    // The update and relaunch rows stand side by side, so a replaced executable doesn't hide a
    // newer version. No setup row appears because the voice model is ready and onboarding is
    // complete.
    EXPECT_EQ(titles(rows(snapshot)),
              (QStringList{QStringLiteral("Open Velmora Vrell…"), QStringLiteral("Hold ⌥Space to dictate"),
                           QStringLiteral("Take Meeting Notes…"), QStringLiteral("Open Meeting Notes…"),
                           QStringLiteral("Copy Last Dictation"), QStringLiteral("---"),
                           QStringLiteral("Update to 2.0.0…"), QStringLiteral("Relaunch to Finish Update…"),
                           QStringLiteral("---"), QStringLiteral("ada@example.com"), QStringLiteral("Sign Out"),
                           QStringLiteral("---"), QStringLiteral("Quit Velmora Vrell")}));
    EXPECT_EQ(rows(snapshot).first().shortcut, QStringLiteral(","));
}

TEST(StatusMenu, StatusLineTable)
{
    struct Case {
        const char *name;
        // Alters a fresh ready snapshot, so a case states only what differs from the ready state
        // and can't affect the next one.
        std::function<void(Snapshot &)> change;
        QString line;
    };
    // Progress is cut down to whole percent: 0.426 reads 42%, where rounding would give 43%. A
    // download that has not moved yet still shows 0%.
    const QList<Case> cases{
        {"ready", [](Snapshot &) {}, QStringLiteral("Hold ⌥Space to dictate")},
        {"restoring",
         [](Snapshot &s) {
             s.authenticated = false;
             // The account is also not authenticated here, so the check in progress has to win
             // over the request to sign in.
             s.restoring = true;
         },
         QStringLiteral("Checking your Velmora account…")},
        {"signed out", [](Snapshot &s) { s.authenticated = false; }, QStringLiteral("Sign in to use Velmora Vrell")},
        {"microphone",
         [](Snapshot &s) {
             s.microphoneAuthorized = false;
             // Both permissions are missing, and the line names the microphone first. The next
             // case, with only this one missing, names accessibility.
             s.accessibilityTrusted = false;
         },
         QStringLiteral("Microphone access needed")},
        {"accessibility", [](Snapshot &s) { s.accessibilityTrusted = false; },
         QStringLiteral("Accessibility access needed")},
        {"downloading", [](Snapshot &s) { s.transcriberState = TranscriberState::downloading(0.426); },
         QStringLiteral("Downloading voice recognition… 42%")},
        {"downloading none", [](Snapshot &s) { s.transcriberState = TranscriberState::downloading(0); },
         QStringLiteral("Downloading voice recognition… 0%")},
        {"failed", [](Snapshot &s) { s.transcriberState = TranscriberState::failed(QStringLiteral("x")); },
         QStringLiteral("Voice download didn’t finish")},
        {"missing", [](Snapshot &s) { s.transcriberState = TranscriberState::modelMissing(); },
         QStringLiteral("Voice setup needed")},
        {"warming",
         [](Snapshot &s) {
             s.transcriberState = TranscriberState::loading();
             // Loading alone isn't enough for the warming line: without this flag, the next case
             // reads that voice recognition is ready to load.
             s.isPreparingModel = true;
         },
         QStringLiteral("Warming up…")},
        {"loadable", [](Snapshot &s) { s.transcriberState = TranscriberState::loading(); },
         QStringLiteral("Voice recognition is ready to load")},
        {"tap off", [](Snapshot &s) { s.hotkeyTapEnabled = false; },
         QStringLiteral("Dictation key isn’t working — try reopening Velmora Vrell")},
        {"tap off before onboarding",
         [](Snapshot &s) {
             s.hotkeyTapEnabled = false;
             // The same disabled tap is reported as a fault in the case before. Until onboarding
             // is complete it is not, and the usual line stays.
             s.onboardingComplete = false;
         },
         QStringLiteral("Hold ⌥Space to dictate")},
        {"narration", [](Snapshot &s) { s.narration = NarrationActivity::active; },
         QStringLiteral("Narrating for Velmora Osmet")},
        {"narration paused", [](Snapshot &s) { s.narration = NarrationActivity::paused; },
         QStringLiteral("Velmora Osmet narration paused")},
        {"meeting recording",
         [](Snapshot &s) {
             s.meetingPhase = MeetingCoordinatorPhase::recording;
             // Narration is active as well, but a meeting being recorded takes the line.
             s.narration = NarrationActivity::active;
         },
         QStringLiteral("Taking meeting notes — audio stays on this Mac")},
        {"meeting finishing signed out",
         [](Snapshot &s) {
             s.meetingPhase = MeetingCoordinatorPhase::finishing;
             // A meeting that is finishing is reported even without an account, ahead of the
             // request to sign in.
             s.authenticated = false;
         },
         QStringLiteral("Finishing meeting notes…")},
    };
    for (const Case &test : cases) {
        Snapshot snapshot = signedInAndReady();
        test.change(snapshot);
        EXPECT_EQ(statusLine(snapshot), test.line) << test.name;
    }
}

// A setup row is expected straight after the status line, and at most one title is checked for
// each state. Missing and failed models differ in wording, while unfinished onboarding and a
// missing permission share one title.
TEST(StatusMenu, SetupRowTable)
{
    struct Case {
        const char *name;
        std::function<void(Snapshot &)> change;
        std::optional<QString> title;
    };
    const QList<Case> cases{
        {"ready", [](Snapshot &) {}, std::nullopt},
        {"missing model", [](Snapshot &s) { s.transcriberState = TranscriberState::modelMissing(); },
         QStringLiteral("Download Voice Recognition…")},
        {"failed download", [](Snapshot &s) { s.transcriberState = TranscriberState::failed(QStringLiteral("x")); },
         QStringLiteral("Retry Voice Download…")},
        {"onboarding",
         [](Snapshot &s) {
             s.onboardingComplete = false;
             // The model is missing too, which alone would offer the download. Finishing the setup
             // comes first.
             s.transcriberState = TranscriberState::modelMissing();
         },
         QStringLiteral("Finish Setup…")},
        {"permission", [](Snapshot &s) { s.accessibilityTrusted = false; }, QStringLiteral("Finish Setup…")},
    };
    for (const Case &test : cases) {
        Snapshot snapshot = signedInAndReady();
        test.change(snapshot);
        const QList<Row> menu = rows(snapshot);
        // The row after the status line, when it is a setup row.
        const Row &third = menu.at(2);
        // The action tells whether the third row is a setup row. In the ready case another row
        // stands there, which counts as no title and matches the expected nullopt.
        const bool isSetupRow = third.action == Action::downloadModel || third.action == Action::openOnboarding;
        EXPECT_EQ(isSetupRow ? std::optional(third.title) : std::nullopt, test.title) << test.name;
    }
}

TEST(StatusMenu, MeetingRowsByPhase)
{
    struct Case {
        MeetingCoordinatorPhase phase;
        bool preparingModels;
        NarrationActivity narration;
        QString toggle;
        bool enabled;
        // Whether a row to decline the meeting is present; in this table that is so only while a
        // meeting is offered.
        bool notNow;
    };
    // The phase picks the toggle's title, and two phases need more: idle turns into a disabled
    // hint while a narration runs, and preparing is worded by whether models are being prepared.
    // Finishing is disabled as well, since there is nothing left to stop.
    const QList<Case> cases{
        {MeetingCoordinatorPhase::idle, false, NarrationActivity::none, QStringLiteral("Take Meeting Notes…"), true,
         false},
        {MeetingCoordinatorPhase::idle, false, NarrationActivity::active,
         QStringLiteral("Meeting Notes — Finish Osmet First"), false, false},
        {MeetingCoordinatorPhase::offered, false, NarrationActivity::none, QStringLiteral("Review Meeting Consent…"),
         true, true},
        {MeetingCoordinatorPhase::preparing, true, NarrationActivity::none, QStringLiteral("Cancel Model Preparation"),
         true, false},
        {MeetingCoordinatorPhase::preparing, false, NarrationActivity::none, QStringLiteral("Cancel Meeting Setup"),
         true, false},
        {MeetingCoordinatorPhase::recording, false, NarrationActivity::none, QStringLiteral("Stop Meeting Notes"), true,
         false},
        {MeetingCoordinatorPhase::finishing, false, NarrationActivity::none, QStringLiteral("Finishing Meeting Notes…"),
         false, false},
    };
    for (const Case &test : cases) {
        Snapshot snapshot = signedInAndReady();
        snapshot.meetingPhase = test.phase;
        snapshot.preparingMeetingModels = test.preparingModels;
        snapshot.narration = test.narration;
        const QList<Row> menu = rows(snapshot);
        // The toggle keeps one action through all phases while its title changes, so it is looked
        // up by action.
        const Row *toggle = find(menu, Action::toggleMeetingNotes);
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->title, test.toggle);
        EXPECT_EQ(toggle->enabled, test.enabled) << test.toggle.toStdString();
        EXPECT_EQ(find(menu, Action::declineMeetingNotes) != nullptr, test.notNow) << test.toggle.toStdString();
        EXPECT_NE(find(menu, Action::openMeetingNotesWorkspace), nullptr);
        // The row that ends a narration depends on the narration alone and stands beside the
        // disabled toggle.
        EXPECT_EQ(find(menu, Action::finishOsmetRecording) != nullptr, test.narration != NarrationActivity::none);
    }
}

TEST(StatusMenu, NarrationWithoutMeetingNotesOffersFinishingIt)
{
    // The meeting phase is left unset, unlike in the table above, where even an idle phase yields
    // a toggle. Without it the toggle is absent, but the narration can still be finished.
    Snapshot snapshot = signedInAndReady();
    snapshot.narration = NarrationActivity::active;
    const QList<Row> menu = rows(snapshot);
    EXPECT_EQ(find(menu, Action::toggleMeetingNotes), nullptr);
    ASSERT_NE(find(menu, Action::finishOsmetRecording), nullptr);
    EXPECT_EQ(find(menu, Action::finishOsmetRecording)->title, QStringLiteral("Finish Osmet Recording"));
}

TEST(StatusMenu, UpdateRowTitle)
{
    Snapshot snapshot;
    snapshot.availableVersion = QStringLiteral("1.2.3");
    EXPECT_EQ(find(rows(snapshot), Action::checkForUpdates)->title, QStringLiteral("Update to 1.2.3…"));
    // The known version stays set, so this shows that a running check takes over the title.
    snapshot.isCheckingForUpdates = true;
    EXPECT_EQ(find(rows(snapshot), Action::checkForUpdates)->title, QStringLiteral("Checking for Updates…"));
}

TEST(StatusMenu, IconTable)
{
    struct Case {
        DictationStage stage;
        std::optional<MeetingCoordinatorPhase> phase;
        IconLook look;
    };
    // Dictation goes before the meeting: with both recording, the icon and tooltip are those of
    // dictation. An offered meeting changes only the tooltip and keeps the idle icon, and an idle
    // phase looks the same as no phase at all.
    const QList<Case> cases{
        {DictationStage::idle, std::nullopt, {State::idle, QStringLiteral("Velmora Vrell")}},
        {DictationStage::recording,
         MeetingCoordinatorPhase::recording,
         {State::recording, QStringLiteral("Velmora Vrell — Recording")}},
        {DictationStage::transcribing,
         std::nullopt,
         {State::transcribing, QStringLiteral("Velmora Vrell — Transcribing")}},
        {DictationStage::idle, MeetingCoordinatorPhase::idle, {State::idle, QStringLiteral("Velmora Vrell")}},
        {DictationStage::idle,
         MeetingCoordinatorPhase::offered,
         {State::idle, QStringLiteral("Velmora Vrell — Meeting consent awaiting review")}},
        {DictationStage::idle,
         MeetingCoordinatorPhase::preparing,
         {State::meeting, QStringLiteral("Velmora Vrell — Preparing meeting notes")}},
        {DictationStage::idle,
         MeetingCoordinatorPhase::recording,
         {State::meeting, QStringLiteral("Velmora Vrell — Taking meeting notes")}},
        {DictationStage::idle,
         MeetingCoordinatorPhase::finishing,
         {State::meeting, QStringLiteral("Velmora Vrell — Finishing meeting notes")}},
    };
    for (const Case &test : cases)
        EXPECT_EQ(iconLook(test.stage, test.phase), test.look) << test.look.tooltip.toStdString();
}

} // namespace
} // namespace vrell::StatusMenu
