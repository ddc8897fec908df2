/*
 * Launches an AppDelegate on the shell fixture and checks the window, settings, menus, update
 * notices and quitting. Tests arrange the saved session, onboarding, tray and release before
 * launch, then act through the delegate and read what the fixture's doubles recorded. Restoring a
 * session and installing an account finish some time after launch, so steps that depend on them
 * wait with settle() first. Checks made right after a call, without waiting, require the effect to
 * be complete when that call returns.
 */
#include "ShellFixture.h"

#include "FileModes.h"
#include "RunBlocking.h"
#include "UI/Settings/OverviewSettings.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Windows/SignInView.h"
#include "UI/Windows/StatusItem.h"
#include "UI/Windows/WorkspaceWindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>

namespace vrell::testing {
namespace {

using AppDelegateLaunch = ShellFixture;
using AppDelegateQuit = ShellFixture;
using AppDelegateUpdates = ShellFixture;
using AppDelegateMenu = ShellFixture;
using SettingsWindowShell = ShellFixture;

// Puts "---" in place of a separator, so that one list comparison covers the wording, the order
// and the grouping of a menu.
QStringList menuTitles(QMenu &menu)
{
    QStringList titles;
    for (QAction *action : menu.actions())
        titles.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    return titles;
}

TEST_F(AppDelegateLaunch, FirstLaunchOpensTheWindowBeforeTheSessionIsRestored)
{
    makeDelegate();
    delegate->launch();
    // Nothing is waited for between launch() and these checks, so the window and its sign-in page
    // have to exist by the time launch() returns.
    ASSERT_NE(delegate->workspaceWindow(), nullptr);
    EXPECT_TRUE(delegate->workspaceWindow()->isVisible());
    EXPECT_EQ(delegate->workspaceWindow()->windowTitle(), QStringLiteral("Velmora Vrell"));
    EXPECT_NE(delegate->workspaceWindow()->page()->findChild<SignInView *>(), nullptr);
    EXPECT_EQ(events.starts, 1);
}

TEST_F(AppDelegateLaunch, OpenedBeforeAndNoSavedSessionShowsSignInOnceRestored)
{
    // Marked as opened before, so the window expected below comes from the missing session and not
    // from a first launch.
    markWorkspaceOpened();
    AppDelegate &app = launch();
    // workspaceWindow() can be null while the session is still being restored, hence the pointer
    // test before isVisible().
    ASSERT_TRUE(settle([&] { return app.workspaceWindow() && app.workspaceWindow()->isVisible(); }));
    EXPECT_EQ(app.displayedEntry(), AppDelegate::WorkspaceEntry::signIn);
    EXPECT_TRUE(factory.installedUsers.isEmpty());
}

TEST_F(AppDelegateLaunch, WithoutATrayHostTheWindowOpensInstead)
{
    // With a tray, these same three conditions leave the window unopened, as the settings test
    // below checks, so the missing tray alone accounts for the window here.
    markWorkspaceOpened();
    saveSession(QStringLiteral("a"));
    completeOnboarding(QStringLiteral("a"));
    statusItemAvailable = false;
    launch();
    EXPECT_FALSE(delegate->statusItem().isInTray());
    ASSERT_NE(delegate->workspaceWindow(), nullptr);
    EXPECT_TRUE(delegate->workspaceWindow()->isVisible());
}

TEST_F(AppDelegateLaunch, WithoutATrayHostClosingTheWindowMinimisesItAndItsMenuStillQuits)
{
    statusItemAvailable = false;
    AppDelegate &app = launch();
    WorkspaceWindow *window = app.workspaceWindow();
    ASSERT_NE(window, nullptr);
    window->close();
    // Qt counts a minimised window as visible, so both checks are needed: the first rules out a
    // hidden window, which could not be reached without a tray icon, the second an ignored close.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());

    app.reopen();
    EXPECT_FALSE(window->isMinimized());

    auto *bar = window->findChild<QMenuBar *>();
    ASSERT_NE(bar, nullptr);
    QMenu *applicationMenu = bar->actions().first()->menu();
    ASSERT_NE(applicationMenu, nullptr);
    // Nothing pops the menu up here, so the signal is emitted by hand before the entries are
    // searched, for the sake of entries filled in as the menu opens.
    emit applicationMenu->aboutToShow();
    QAction *quit = nullptr;
    for (QAction *action : applicationMenu->actions())
        if (action->text().startsWith(QStringLiteral("Quit")))
            quit = action;
    ASSERT_NE(quit, nullptr);
    QSignalSpy ready(&app, &AppDelegate::readyToQuit);
    quit->trigger();
    // wait() notices only emissions made after it is called. If trigger() already emitted the
    // signal, waiting would time out, so the count is looked at first.
    EXPECT_TRUE(ready.count() == 1 || ready.wait());
}

TEST_F(AppDelegateLaunch, SignInRebuildsTheOpenWindowAndSwitchingAccountsRebuildsItAgain)
{
    AppDelegate &app = launch();
    ASSERT_TRUE(settle([&] { return app.displayedEntry() == AppDelegate::WorkspaceEntry::signIn; }));
    saveSession(QStringLiteral("a"));
    completeOnboarding(QStringLiteral("a"));
    // Signing in is played by saving a session and restoring once more. The window is already open
    // on the sign-in page, so the overview has to replace that page.
    QCoro::Task<void> restore = app.auth().restore();
    runBlocking(restore);
    ASSERT_TRUE(settle([&] { return installed(QStringLiteral("a")); }));
    EXPECT_EQ(app.displayedEntry(), AppDelegate::WorkspaceEntry::overview);
    // A QPointer turns null if the rebuild deletes the page. A new page allocated at the old
    // address therefore cannot be taken for the old one in the comparison below.
    QPointer<QWidget> firstPage = app.workspaceWindow()->page();

    saveSession(QStringLiteral("b"));
    completeOnboarding(QStringLiteral("b"));
    QCoro::Task<void> next = app.auth().restore();
    runBlocking(next);
    ASSERT_TRUE(settle([&] { return installed(QStringLiteral("b")); }));
    EXPECT_EQ(app.displayedEntry(), AppDelegate::WorkspaceEntry::overview);
    EXPECT_NE(app.workspaceWindow()->page(), firstPage.data());
    EXPECT_TRUE(app.workspaceDefaults().value(AppDelegate::hasOpenedKey).toBool());
}

TEST_F(AppDelegateLaunch, OpeningTheWindowStopsTheDictationForSettingsAndReopenBringsItBack)
{
    AppDelegate &app = launch();
    // The launch has opened the window once already, so only the difference counts: reopening has
    // to add exactly one stop to whatever was recorded before.
    const int stops = currentDictation().settingsStops;
    app.workspaceWindow()->close();
    EXPECT_FALSE(app.workspaceWindow()->isVisible());
    app.reopen();
    EXPECT_TRUE(app.workspaceWindow()->isVisible());
    EXPECT_EQ(currentDictation().settingsStops, stops + 1);
}

TEST_F(AppDelegateLaunch, BecomingActiveRearmsTheHotkeyOnlyWhenSignedIn)
{
    AppDelegate &app = launch();
    // Once restoring is over, a count of zero listen starts is due to being signed out and not to
    // a session still on its way.
    ASSERT_TRUE(settle([&] { return !app.auth().isRestoring(); }));
    app.becomeActive();
    EXPECT_EQ(currentDictation().listenStarts, 0);

    saveSession(QStringLiteral("a"));
    completeOnboarding(QStringLiteral("a"));
    QCoro::Task<void> restore = app.auth().restore();
    runBlocking(restore);
    ASSERT_TRUE(settle([&] { return installed(QStringLiteral("a")); }));
    // Cleared by hand, so that a true value afterwards can only come from becomeActive() and not
    // from the account's installation.
    currentDictation().listening = false;
    app.becomeActive();
    EXPECT_TRUE(currentDictation().listening);
}

TEST_F(SettingsWindowShell, TheMenuOpensTheAccountsSettingsAndTheMeetingNotesRequestSelectsTheirSection)
{
    markWorkspaceOpened();
    saveSession(QStringLiteral("a"));
    completeOnboarding(QStringLiteral("a"));
    AppDelegate &app = launch();
    ASSERT_TRUE(settle([&] { return installed(QStringLiteral("a")); }));
    // A returning, onboarded account gets no window at launch, so the one checked below is created
    // by the menu action.
    EXPECT_EQ(app.workspaceWindow(), nullptr);

    app.perform(StatusMenu::Action::openSettings);
    ASSERT_NE(app.workspaceWindow(), nullptr);
    EXPECT_TRUE(app.workspaceWindow()->isVisible());
    auto *view = qobject_cast<SettingsView *>(app.workspaceWindow()->page());
    ASSERT_NE(view, nullptr);
    EXPECT_NE(qobject_cast<OverviewSettings *>(view->detailPage()), nullptr);
    EXPECT_NE(view->findChild<QWidget *>(QStringLiteral("accountName")), nullptr);
    EXPECT_EQ(view->shownDetail(), SettingsView::Detail::section);

    app.openMeetingNotesWorkspace();
    // The view found above is asked again, so the request has to change the section within the
    // open settings instead of building a new page.
    EXPECT_TRUE(settle([&] { return view->section() == SettingsSection::meetings; }));
}

TEST_F(AppDelegateQuit, QuitsAtOnceWhenNothingShutsDownAndLeavesAPrivateStatusFile)
{
    AppDelegate &app = launch();
    QSignalSpy ready(&app, &AppDelegate::readyToQuit);
    app.requestQuit();
    // Checked without running the event loop: with no account installed, requestQuit() has to emit
    // the signal before it returns.
    EXPECT_EQ(ready.count(), 1);
    const QString status = stateDirectory() + QStringLiteral("/runtime-status.json");
    ASSERT_TRUE(QFile::exists(status));
    // Octal 0600 lets the owner read and write and gives group and others nothing.
    EXPECT_EQ(fileMode(status), 0600);
}

TEST_F(AppDelegateQuit, WaitsForTheMeetingNotesToShutDown)
{
    saveSession(QStringLiteral("a"));
    // Set before launch, so that it is in force when the account's meeting notes are created.
    factory.holdShutdowns = true;
    AppDelegate &app = launch();
    ASSERT_TRUE(settle([&] { return installed(QStringLiteral("a")); }));
    // Both doubles are fetched while account a is installed. After the quit request the test keeps
    // to these objects and does not ask which ones are current.
    FakeMeetingNotes &meetings = currentMeetings();
    FakeAccountDictation &dictation = currentDictation();
    QSignalSpy ready(&app, &AppDelegate::readyToQuit);

    app.requestQuit();
    EXPECT_TRUE(meetings.invalidated);
    EXPECT_EQ(dictation.sessionEnds, 1);
    // A second request while waiting changes nothing.
    app.requestQuit();
    idle();
    EXPECT_EQ(ready.count(), 0);

    // Nothing is installed while quitting.
    emit events.screenUnlocked();
    idle();
    // A second installation would make the list a, a. The idle time before this gives one the
    // chance to happen.
    EXPECT_EQ(factory.installedUsers, QStringList{QStringLiteral("a")});

    meetings.finishShutdown();
    ASSERT_TRUE(settle([&] { return ready.count() == 1; }));
    // Quitting was requested twice, so the loop runs on after the first signal to show that no
    // second one follows.
    idle();
    EXPECT_EQ(ready.count(), 1);
}

TEST_F(AppDelegateQuit, NeverWaitsBeyondTheLimit)
{
    saveSession(QStringLiteral("a"));
    factory.holdShutdowns = true;
    // finishShutdown() is not called in this test, so only the limit can end the wait: no signal
    // after 100 ms, then one once the 300 ms are over, with the unfinished account still counted
    // as retiring.
    quitLimit = std::chrono::milliseconds(300);
    AppDelegate &app = launch();
    ASSERT_TRUE(settle([&] { return installed(QStringLiteral("a")); }));
    QSignalSpy ready(&app, &AppDelegate::readyToQuit);

    app.requestQuit();
    idle(std::chrono::milliseconds(100));
    EXPECT_EQ(ready.count(), 0);
    ASSERT_TRUE(settle([&] { return ready.count() == 1; }));
    EXPECT_EQ(app.retiringCount(), 1u);
}

TEST_F(AppDelegateQuit, CancelsARunningNarration)
{
    AppDelegate &app = launch();
    currentDictation().narrationActivity = NarrationActivity::active;
    app.requestQuit();
    // Comparing the whole list also proves that the narration is ended once only.
    EXPECT_EQ(currentDictation().narrationEnds, QStringList{QStringLiteral("cancel:vrell_quit")});
}

TEST_F(AppDelegateUpdates, WaitsForTheDictationToEndBeforePrompting)
{
    AppDelegate &app = launch();
    // The check begun at launch has to be over first, so that the notice examined below belongs to
    // the check made during the recording.
    ASSERT_TRUE(settle([&] { return !app.updates().isChecking(); }));
    currentDictation().setStage(DictationStage::recording);
    QCoro::Task<void> check = app.updates().check(true);
    runBlocking(check);
    idle();
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_TRUE(app.updates().pendingNotice());

    currentDictation().setStage(DictationStage::idle);
    ASSERT_TRUE(settle([&] { return alerts.shown.size() == 1; }));
    EXPECT_EQ(alerts.shown.first().message, QStringLiteral("Velmora Vrell is up to date"));
    EXPECT_FALSE(app.isPresentingUpdate());
    EXPECT_FALSE(currentDictation().promptHoldsHotkey);
}

TEST_F(AppDelegateUpdates, NotShownOverAnotherModalWindow)
{
    AppDelegate &app = launch();
    alerts.modalWindow = true;
    app.perform(StatusMenu::Action::checkForUpdates);
    // Long enough for the check to finish; with the result still outstanding, an empty list would
    // prove nothing.
    idle(std::chrono::milliseconds(300));
    EXPECT_TRUE(alerts.shown.isEmpty());
    alerts.modalWindow = false;
    // The next dictation phase is the next chance.
    currentDictation().setStage(DictationStage::recording);
    // The return to idle is what lets the notice through, since a recording holds it back, as in
    // the test above.
    currentDictation().setStage(DictationStage::idle);
    ASSERT_TRUE(settle([&] { return alerts.shown.size() == 1; }));
}

TEST_F(AppDelegateUpdates, DownloadUpdateOpensTheReleaseAndListeningResumes)
{
    release.version = QStringLiteral("999.0.0");
    saveSession(QStringLiteral("a"));
    completeOnboarding(QStringLiteral("a"));
    markWorkspaceOpened();
    AppDelegate &app = launch();
    ASSERT_TRUE(settle([&] { return installed(QStringLiteral("a")); }));
    ASSERT_TRUE(currentDictation().listening);
    // Listening is off only while the alert is up, so it has to be checked from inside the alert.
    // The size check below fails if no alert came, so this check cannot be skipped unnoticed.
    alerts.whileShowing = [&] { EXPECT_FALSE(currentDictation().listening); };
    app.perform(StatusMenu::Action::checkForUpdates);
    ASSERT_TRUE(settle([&] { return alerts.shown.size() == 1; }));
    EXPECT_EQ(alerts.shown.first().message, QStringLiteral("Velmora Vrell 999.0.0 is available"));
    EXPECT_EQ(openedURLs, QList<QUrl>{release.downloadURL});
    EXPECT_TRUE(currentDictation().listening);
}

TEST_F(AppDelegateMenu, SignedOutMenuOffersSignInUpdatesAndQuit)
{
    AppDelegate &app = launch();
    ASSERT_TRUE(settle([&] { return !app.auth().isRestoring(); }));
    emit app.statusItem().menu()->aboutToShow();
    // The list stands in parentheses because the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ(menuTitles(*app.statusItem().menu()),
              (QStringList{QStringLiteral("Sign in to Velmora Vrell…"), QStringLiteral("Sign in to use Velmora Vrell"),
                           QStringLiteral("---"), QStringLiteral("Check for Updates…"), QStringLiteral("---"),
                           QStringLiteral("Quit Velmora Vrell")}));
}

TEST_F(AppDelegateMenu, AnUnreadableHistoryIsShownInTheMenuAndRecordedInTheDiagnostics)
{
    // A folder where the file belongs cannot be read, nor backed up.
    ASSERT_TRUE(QDir(stateDirectory()).mkpath(QStringLiteral("history.json")));
    const QString problem = QStringLiteral("History could not be read or backed up. The original file has been kept.");
    AppDelegate &app = launch();
    ASSERT_TRUE(settle([&] { return !app.auth().isRestoring(); }));
    emit app.statusItem().menu()->aboutToShow();
    const QStringList titles = menuTitles(*app.statusItem().menu());
    // at() must not be called beyond the end. Index 2 is the place right after the two sign-in
    // entries seen in the test above.
    ASSERT_GE(titles.size(), 3);
    EXPECT_EQ(titles.at(2), problem);

    QSignalSpy ready(&app, &AppDelegate::readyToQuit);
    app.requestQuit();
    ASSERT_EQ(ready.count(), 1);
    QFile status(stateDirectory() + QStringLiteral("/runtime-status.json"));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    // A missing key or invalid JSON yields empty objects and an empty string here, so a damaged
    // file fails the comparison below and does not crash.
    const QJsonObject error =
        QJsonDocument::fromJson(status.readAll()).object().value(QStringLiteral("error")).toObject();
    EXPECT_EQ(error.value(QStringLiteral("message")).toString(), problem);
}

TEST_F(AppDelegateMenu, CoordinatorPhaseRedrawsTheIcon)
{
    saveSession(QStringLiteral("a"));
    AppDelegate &app = launch();
    ASSERT_TRUE(settle([&] { return installed(QStringLiteral("a")); }));
    currentMeetings().setPhase(MeetingCoordinatorPhase::recording);
    // The phase is set on the account's meeting notes, and the delegate has to carry it to the
    // icon, so the look is waited for.
    ASSERT_TRUE(settle([&] { return app.iconLook().state == VelmoraMenuBarIcon::State::meeting; }));
    EXPECT_EQ(app.iconLook().tooltip, QStringLiteral("Velmora Vrell — Taking meeting notes"));
}

TEST_F(AppDelegateMenu, RelaunchStartsTheNewCopyAndQuits)
{
    AppDelegate &app = launch();
    QSignalSpy ready(&app, &AppDelegate::readyToQuit);
    app.perform(StatusMenu::Action::relaunchFromDisk);
    EXPECT_EQ(relaunches, 1);
    // Relaunching ends in the same signal as a quit request, and without waiting, as no account is
    // installed.
    EXPECT_EQ(ready.count(), 1);
}

} // namespace
} // namespace vrell::testing
