/*
 * Tests the controller that stands between the tray item and the rest of the application: it
 * collects a snapshot for the menu, sets the icon and passes chosen rows on. The session store,
 * settings, history and update schedule are real objects over fakes, while dictation and meeting
 * notes are doubles. A row enters through perform() or the item's actionChosen signal and ends in
 * a shell operation, the schedule or a call on a double. Tests change a double first and then ask
 * for a snapshot, refresh the icon or perform a row.
 */
#include "App/StatusItemController.h"

#include "App/AccountMeetingNotes.h"
#include "App/UpdateSchedule.h"
#include "Authentication/AuthKeychain.h"
#include "Authentication/AuthStore.h"
#include "FakeAccountSet.h"
#include "FakeAuthAPI.h"
#include "FakeKeychain.h"
#include "FakePrivacyProbe.h"
#include "FakeUpdateAlerts.h"
#include "ManualClock.h"
#include "Permissions/Permissions.h"
#include "RunBlocking.h"
#include "Support/HistoryStore.h"
#include "Support/SettingsStore.h"
#include "UI/Windows/StatusItem.h"

#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

using Action = StatusMenu::Action;

// A controller over a status item without a tray host, a signed-out session
// store, a dictation double and a schedule whose feed has `release`; the
// shell's operations write their names into `operations`.
class StatusItemControllerTest : public ::testing::Test {
protected:
    // Ownership moves into `meetingNotes`, yet the returned reference stays good: moving the
    // unique_ptr leaves the object where it is. It lasts as long as the installed coordinator
    // does.
    FakeMeetingNotes &installMeetingNotes()
    {
        auto coordinator = std::make_unique<FakeMeetingNotes>(QStringLiteral("a"));
        FakeMeetingNotes &installed = *coordinator;
        meetingNotes.install(std::move(coordinator), dictation);
        return installed;
    }

    // `name` is captured by value because the callers pass temporaries that are gone when the
    // operation runs.
    std::function<void()> record(const QString &name)
    {
        return [this, name] { operations.append(name); };
    }

    // Declared first and so destroyed last, after the settings and history whose files lie in it.
    // The order of the members below matters likewise: each comes after the ones it is built from.
    QTemporaryDir directory;
    QSettings defaults{directory.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    ManualClock clock;
    FakeAuthAPI api;
    FakeKeychain keychain;
    AuthKeychain credentials{keychain, defaults, QStringLiteral("api.example.com")};
    AuthStore auth{api, credentials, clock};
    FakePrivacyProbe probe;
    Permissions permissions{probe};
    SettingsStore settings{defaults, {}};
    HistoryStore history{directory.filePath(QStringLiteral("history.json"))};
    FakeAccountDictation dictation{settings, history, [] { return true; }};
    AccountMeetingNotes meetingNotes;
    FakeUpdateAlerts alerts;
    // A version far above the running one, so that a check always has something to offer.
    Updater::Release release{1, QStringLiteral("999.0.0"), QStringLiteral("1.0"),
                             QUrl(QStringLiteral("https://example.com/download"))};
    // Its quit callback is made before `operations` is constructed. That works because record()
    // only captures `this` and touches the list when the callback runs. The name "update quit"
    // keeps it apart from the shell's own "quit".
    UpdateSchedule updates{UpdateScheduleServices{
        .defaults = defaults,
        .clock = clock,
        .fetch = [this]() -> QCoro::Task<Updater::Release> {
            Updater::Release copy = release;
            co_return copy;
        },
        .alerts = alerts,
        .pauseForPrompt = [] { return std::function<void()>(); },
        .isQuitting = [] { return false; },
        .quit = record(QStringLiteral("update quit")),
    }};
    bool sessionSuspended = false;
    QStringList operations;
    StatusItem item{false};
    // Last of the members, so it is destroyed before the item and the services it refers to.
    StatusItemController controller{
        item,
        {
            .auth = auth,
            .permissions = permissions,
            .dictation = [this]() -> AccountDictation & { return dictation; },
            .meetingNotes = meetingNotes,
            .updates = updates,
            .sessionSuspended = [this] { return sessionSuspended; },
        },
        {
            .openSettings = record(QStringLiteral("openSettings")),
            .openSignIn = record(QStringLiteral("openSignIn")),
            .openOnboarding = record(QStringLiteral("openOnboarding")),
            .openMeetingNotesWorkspace = record(QStringLiteral("openMeetingNotesWorkspace")),
            .prepareModel = record(QStringLiteral("prepareModel")),
            .signOut = record(QStringLiteral("signOut")),
            .quit = record(QStringLiteral("quit")),
            .menuWillOpen = record(QStringLiteral("menuWillOpen")),
        }};
};

// Gives each source a value the snapshot can only have read from there; the session store stays
// signed out, so there is no email.
TEST_F(StatusItemControllerTest, TheSnapshotReadsTheDictationTheMeetingNotesTheSessionAndTheUpdates)
{
    dictation.listening = true;
    dictation.lastText = QStringLiteral("hello");
    dictation.narrationActivity = NarrationActivity::paused;
    settings.setOnboardingComplete(true);
    installMeetingNotes().setPhase(MeetingCoordinatorPhase::recording);
    QCoro::Task<void> check = updates.checkQuietly();
    // The check has to finish first: the snapshot is then expected to show the found version and
    // no check under way.
    runBlocking(check);

    const StatusMenu::Snapshot snapshot = controller.snapshot();
    EXPECT_FALSE(snapshot.authenticated);
    EXPECT_FALSE(snapshot.userEmail);
    EXPECT_TRUE(snapshot.onboardingComplete);
    EXPECT_TRUE(snapshot.hotkeyTapEnabled);
    EXPECT_EQ(snapshot.hotkeyName, QStringLiteral("⌥Space"));
    EXPECT_TRUE(snapshot.hasLastTranscription);
    EXPECT_EQ(snapshot.narration, NarrationActivity::paused);
    EXPECT_EQ(snapshot.meetingPhase, MeetingCoordinatorPhase::recording);
    EXPECT_FALSE(snapshot.isCheckingForUpdates);
    EXPECT_EQ(snapshot.availableVersion, QStringLiteral("999.0.0"));
    EXPECT_FALSE(snapshot.executableReplaced);
}

// Without a coordinator the phase is empty, which differs from a coordinator that is idle.
TEST_F(StatusItemControllerTest, WithoutMeetingNotesTheSnapshotHasNoMeetingPhase)
{
    EXPECT_FALSE(controller.snapshot().meetingPhase);
    EXPECT_FALSE(controller.snapshot().hasLastTranscription);
}

// Suspension hides the dictation without changing it: the stage stays at recording throughout and
// only the icon goes to idle. The look is read after refreshIcon() each time.
TEST_F(StatusItemControllerTest, TheIconShowsNoDictationWhileTheSessionIsSuspended)
{
    dictation.stage = DictationStage::recording;
    controller.refreshIcon();
    EXPECT_EQ(item.look().state, VelmoraMenuBarIcon::State::recording);
    sessionSuspended = true;
    controller.refreshIcon();
    EXPECT_EQ(item.look().state, VelmoraMenuBarIcon::State::idle);
}

TEST_F(StatusItemControllerTest, OpeningTheMenuLetsTheShellRearmFirstAndRebuildsIt)
{
    controller.show();
    // Emptied by hand so that rows found afterwards must come from the rebuild on opening and not
    // from show().
    item.menu()->clear();
    // The signal is sent directly, as no menu is really opened here. One recorded operation also
    // shows that show() alone does not report an opening.
    emit item.menu()->aboutToShow();
    EXPECT_EQ(operations, QStringList{QStringLiteral("menuWillOpen")});
    EXPECT_FALSE(item.menu()->actions().isEmpty());
}

// Seven rows go through the loop but leave six names, since `none` does nothing; the seventh name
// is from `quit`. The download row arrives as prepareModel.
TEST_F(StatusItemControllerTest, WindowAccountAndModelRowsGoToTheShell)
{
    for (const Action action : {Action::none, Action::openSettings, Action::openSignIn, Action::openOnboarding,
                                Action::openMeetingNotesWorkspace, Action::downloadModel, Action::signOut})
        controller.perform(action);
    // Sent through the item rather than perform(), which proves that the controller listens to its
    // signal.
    emit item.actionChosen(Action::quit);
    EXPECT_EQ(operations,
              (QStringList{QStringLiteral("openSettings"), QStringLiteral("openSignIn"),
                           QStringLiteral("openOnboarding"), QStringLiteral("openMeetingNotesWorkspace"),
                           QStringLiteral("prepareModel"), QStringLiteral("signOut"), QStringLiteral("quit")}));
}

TEST_F(StatusItemControllerTest, UpdateRowsGoToTheSchedule)
{
    controller.perform(Action::checkForUpdates);
    // The notice is already pending when perform() returns, because the fetch here finishes
    // without waiting.
    EXPECT_TRUE(updates.updates().pendingNotice());
    controller.perform(Action::relaunchFromDisk);
    // Relaunching ends in the schedule's quit; the shell's "quit" must not appear.
    EXPECT_EQ(operations, QStringList{QStringLiteral("update quit")});
}

// Which call each phase leads to is AccountMeetingNotes' table.
TEST_F(StatusItemControllerTest, MeetingRowsActOnTheCurrentMeetingNotes)
{
    FakeMeetingNotes &meetings = installMeetingNotes();
    meetings.setPhase(MeetingCoordinatorPhase::recording);
    controller.perform(Action::toggleMeetingNotes);
    EXPECT_EQ(meetings.calls, QStringList{QStringLiteral("stop")});

    // Cleared so that the next comparison holds the decline alone, without the earlier stop.
    meetings.calls.clear();
    controller.perform(Action::declineMeetingNotes);
    EXPECT_EQ(meetings.calls, QStringList{QStringLiteral("declineConsent")});
}

// Copying hands over the last text as it is. Finishing acts only when there is a narration to end:
// the first attempt leaves no trace, the second, with one paused, ends it once.
TEST_F(StatusItemControllerTest, CopiesTheLastDictationAndFinishesANarration)
{
    dictation.lastText = QStringLiteral("hello there");
    controller.perform(Action::copyLastDictation);
    EXPECT_EQ(dictation.copied, QStringList{QStringLiteral("hello there")});

    controller.perform(Action::finishOsmetRecording);
    EXPECT_TRUE(dictation.narrationEnds.isEmpty());
    dictation.narrationActivity = NarrationActivity::paused;
    controller.perform(Action::finishOsmetRecording);
    EXPECT_EQ(dictation.narrationEnds, QStringList{QStringLiteral("finish:vrell_stop")});
}

} // namespace
} // namespace vrell::testing
