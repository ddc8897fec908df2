/*
 * Runs the app delegate over the fakes of ShellFixture and checks when an account's set of
 * dictation and meeting notes is installed, retired and replaced. A test saves a session,
 * launches, and waits until installed() holds for that user. factory.installedUsers records the
 * installations in order, so an unchanged list shows that no further set was made. Before such a
 * check the tests call idle(), or wait for another visible result, because installation happens
 * asynchronously.
 */
#include "ShellFixture.h"

#include "RunBlocking.h"
#include "UI/Brand/VelmoraMenuBarIcon.h"
#include "UI/Windows/WorkspaceWindow.h"

namespace vrell::testing {
namespace {

using AccountInstall = ShellFixture;

TEST_F(AccountInstall, InstallsOneSetPerSignedInUser)
{
    saveSession(QStringLiteral("a"));
    AppDelegate &app = launch();
    ASSERT_TRUE(settle([&] { return installed(QStringLiteral("a")); }));

    // The same user confirmed again while installed changes nothing.
    QCoro::Task<void> again = app.auth().revalidateIfNeeded(true);
    runBlocking(again);
    idle();
    EXPECT_EQ(factory.installedUsers, QStringList{QStringLiteral("a")});
    // The device-wide controller made at start, then the account's.
    EXPECT_EQ(factory.dictations.size(), 2);
    // The account's controller must have taken the place of the device-wide one, so the current
    // controller is the last one made.
    EXPECT_EQ(&currentDictation(), factory.dictations.last().data());
    EXPECT_TRUE(currentDictation().authorization());
    EXPECT_TRUE(app.hasWorkspaceAccount());
}

TEST_F(AccountInstall, KeepsTheAccountsHistoryInItsOwnFolder)
{
    saveSession(QStringLiteral("a"));
    launch();
    ASSERT_TRUE(settle([&] { return installed(QStringLiteral("a")); }));
    // The folder name is the key derived from the user id, which gives Accounts, then the key,
    // then history.json below the state directory. Two users with different keys therefore do not
    // share a history file.
    EXPECT_EQ(currentDictation().history().filePath(),
              stateDirectory() + QStringLiteral("/Accounts/") + AccountStorage::accountKey(QStringLiteral("a"))
                  + QStringLiteral("/history.json"));
}

TEST_F(AccountInstall, WiresTheMeetingShortcutAndTheMeetingNotesPage)
{
    saveSession(QStringLiteral("a"));
    AppDelegate &app = launch();
    ASSERT_TRUE(settle([&] { return installed(QStringLiteral("a")); }));

    // Calls the installed callback directly, as a press of the shortcut would, and expects it to
    // reach the coordinator of the same set.
    currentDictation().onMeetingShortcut();
    EXPECT_EQ(currentMeetings().calls, QStringList{QStringLiteral("handleShortcut")});

    int requests = 0;
    QObject::connect(&app, &AppDelegate::openMeetingNotesRequested, [&] { ++requests; });
    currentMeetings().onOpenMeetingNotes();
    // The request is awaited and not expected at once. By the time it arrives, the workspace
    // window must exist and be visible.
    ASSERT_TRUE(settle([&] { return requests == 1; }));
    EXPECT_TRUE(app.workspaceWindow() && app.workspaceWindow()->isVisible());
}

TEST_F(AccountInstall, ASwitchWaitsForThePreviousMeetingNotesToShutDown)
{
    saveSession(QStringLiteral("a"));
    // Keeps a shutdown pending until finishShutdown() is called, which opens the gap between two
    // accounts that this test examines.
    factory.holdShutdowns = true;
    AppDelegate &app = launch();
    ASSERT_TRUE(settle([&] { return installed(QStringLiteral("a")); }));
    // A QPointer, because the retired coordinator may be deleted once its shutdown has ended.
    QPointer<FakeMeetingNotes> first = &currentMeetings();
    FakeAccountDictation &firstDictation = currentDictation();

    saveSession(QStringLiteral("b"));
    QCoro::Task<void> restore = app.auth().restore();
    runBlocking(restore);
    ASSERT_TRUE(settle([&] { return first->invalidated; }));
    EXPECT_GE(firstDictation.sessionEnds, 1);
    idle();
    // The first set is already invalidated, but its shutdown is still pending. The second user
    // must not be installed yet, and in the meantime no user counts as authenticated.
    EXPECT_EQ(factory.installedUsers, QStringList{QStringLiteral("a")});
    EXPECT_FALSE(app.authenticatedUserID());

    first->finishShutdown();
    ASSERT_TRUE(settle([&] { return installed(QStringLiteral("b")); }));
    EXPECT_EQ(factory.installedUsers, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // The new set can be in place before the old one has been cleared away, so the count is
    // awaited.
    EXPECT_TRUE(settle([&] { return app.retiringCount() == 0; }));
}

TEST_F(AccountInstall, SignOutWhileAnInstallationWaitsInstallsNothing)
{
    saveSession(QStringLiteral("a"));
    factory.holdShutdowns = true;
    AppDelegate &app = launch();
    ASSERT_TRUE(settle([&] { return installed(QStringLiteral("a")); }));
    QPointer<FakeMeetingNotes> first = &currentMeetings();

    saveSession(QStringLiteral("b"));
    QCoro::Task<void> restore = app.auth().restore();
    runBlocking(restore);
    ASSERT_TRUE(settle([&] { return first->invalidated; }));

    // Signs out while the second user's installation is still waiting for the first coordinator.
    // Finishing the shutdown afterwards releases that wait, and the installation must notice that
    // its user has gone.
    app.signOut();
    first->finishShutdown();
    ASSERT_TRUE(settle([&] { return app.retiringCount() == 0; }));
    idle();
    EXPECT_EQ(factory.installedUsers, QStringList{QStringLiteral("a")});
    EXPECT_FALSE(app.authenticatedUserID());
    // The token revoked is that of the session being signed out. Switching from the first user to
    // the second revoked nothing.
    EXPECT_EQ(api.revoked, QStringList{QStringLiteral("token-b")});
    EXPECT_EQ(app.displayedEntry(), AppDelegate::WorkspaceEntry::signIn);
}

TEST_F(AccountInstall, OnboardedAccountListensWithoutOpeningTheWindow)
{
    saveSession(QStringLiteral("a"));
    // Both marks are stored before launch. With onboarding complete and the workspace opened once
    // before, the app has no reason to show a window and starts listening straight away.
    completeOnboarding(QStringLiteral("a"));
    markWorkspaceOpened();
    launch();
    ASSERT_TRUE(settle([&] { return installed(QStringLiteral("a")); }));
    EXPECT_TRUE(currentDictation().listening);
    EXPECT_EQ(delegate->workspaceWindow(), nullptr);
    // No model on disk: nothing is downloaded at installation.
    EXPECT_EQ(currentDictation().modelPreparations, 0);
}

TEST_F(AccountInstall, AccountWithoutOnboardingGetsFirstRunSetup)
{
    saveSession(QStringLiteral("a"));
    // The workspace counts as opened before, so the window expected below is there because of the
    // unfinished setup and not because of a first start. Dictation stays off in the meantime.
    markWorkspaceOpened();
    launch();
    ASSERT_TRUE(settle([&] { return installed(QStringLiteral("a")); }));
    EXPECT_TRUE(delegate->isSettingUp());
    EXPECT_FALSE(currentDictation().listening);
    ASSERT_NE(delegate->workspaceWindow(), nullptr);
    EXPECT_EQ(delegate->displayedEntry(), AppDelegate::WorkspaceEntry::setup);
}

TEST_F(AccountInstall, LockSuspendsAndUnlockResumesWithANewSet)
{
    saveSession(QStringLiteral("a"));
    completeOnboarding(QStringLiteral("a"));
    markWorkspaceOpened();
    AppDelegate &app = launch();
    ASSERT_TRUE(settle([&] { return installed(QStringLiteral("a")); }));
    FakeAccountDictation &before = currentDictation();
    QPointer<FakeMeetingNotes> meetings = &currentMeetings();
    // Puts dictation into a recording, so that the checks after the lock show it was stopped and
    // the icon went back to idle.
    before.setStage(DictationStage::recording);
    EXPECT_EQ(app.iconLook().state, VelmoraMenuBarIcon::State::recording);

    emit events.screenLocked();
    EXPECT_TRUE(app.sessionSuspended());
    EXPECT_FALSE(before.listening);
    EXPECT_EQ(before.stage, DictationStage::idle);
    EXPECT_TRUE(meetings->invalidated);
    EXPECT_FALSE(app.authenticatedUserID());
    EXPECT_FALSE(app.hasWorkspaceAccount());
    EXPECT_EQ(app.iconLook().state, VelmoraMenuBarIcon::State::idle);

    // No session is saved again here: unlocking resumes the stored one. It still builds a fresh
    // set, so the same user appears twice in the list and the controller is a different object.
    emit events.screenUnlocked();
    ASSERT_TRUE(settle([&] { return installed(QStringLiteral("a")); }));
    EXPECT_FALSE(app.sessionSuspended());
    EXPECT_EQ(factory.installedUsers, (QStringList{QStringLiteral("a"), QStringLiteral("a")}));
    EXPECT_NE(&currentDictation(), &before);
    EXPECT_TRUE(currentDictation().listening);
}

TEST_F(AccountInstall, SleepSuspendsAndWakeResumesThenTellsMeetingNotes)
{
    saveSession(QStringLiteral("a"));
    markWorkspaceOpened();
    AppDelegate &app = launch();
    ASSERT_TRUE(settle([&] { return installed(QStringLiteral("a")); }));

    emit events.willSleep();
    EXPECT_TRUE(app.sessionSuspended());
    const int fetchesBefore = updateFetches;
    emit events.didWake();
    // Waits for both conditions because didWake has to reach the coordinator installed after
    // waking. The one from before the sleep belongs to the suspended set.
    ASSERT_TRUE(settle(
        [&] { return installed(QStringLiteral("a")) && currentMeetings().calls.contains(QStringLiteral("didWake")); }));
    // Sleeping and waking must not start the event source a second time.
    EXPECT_EQ(events.starts, 1);
    EXPECT_GE(updateFetches, fetchesBefore);
}

TEST_F(AccountInstall, ExpiredSessionAtUnlockShowsTheSignInPage)
{
    saveSession(QStringLiteral("a"));
    AppDelegate &app = launch();
    ASSERT_TRUE(settle([&] { return installed(QStringLiteral("a")); }));
    emit events.screenLocked();

    // A day later the session needs a check, and the service no longer knows the token.
    clock.advance(std::chrono::hours(25));
    // With its users removed, the service no longer recognises the saved token. The check made on
    // unlocking then fails, which leads to the sign-in page and leaves the list with the first
    // installation alone.
    api.users.clear();
    emit events.screenUnlocked();
    ASSERT_TRUE(settle(
        [&] { return !app.auth().isAuthenticated() && app.displayedEntry() == AppDelegate::WorkspaceEntry::signIn; }));
    EXPECT_FALSE(app.authenticatedUserID());
    EXPECT_EQ(factory.installedUsers, QStringList{QStringLiteral("a")});
}

} // namespace
} // namespace vrell::testing
