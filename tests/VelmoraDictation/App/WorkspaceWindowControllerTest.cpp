/*
 * Checks which page the workspace window shows, and what it stores or passes on, as an account
 * comes into use, setup finishes or the user signs out. The fixture joins a controller, a session
 * store and settings to doubles for the keychain, the server, the clock and dictation. The
 * controller reads the account flag and the generation through callbacks, so a test changes a
 * plain field and then calls the controller. Tests open the window before looking up widgets,
 * since there is no window until then.
 */
#include "App/WorkspaceWindowController.h"

#include "Authentication/AuthKeychain.h"
#include "Authentication/AuthStore.h"
#include "FakeAccountSet.h"
#include "FakeAuthAPI.h"
#include "FakeKeychain.h"
#include "ManualClock.h"
#include "OnboardingWalk.h"
#include "RunBlocking.h"
#include "ScopedEnvironment.h"
#include "Support/HistoryStore.h"
#include "Support/SettingsStore.h"
#include "UI/Windows/SignInView.h"
#include "UI/Windows/WorkspaceWindow.h"

#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

using Entry = WorkspacePresenter::Entry;

// A controller over a session store that can sign "a" in, a dictation
// double and an account the test says is in use or not; the shell's
// operations write their names into `operations`.
class WorkspaceWindowControllerTest : public ::testing::Test {
protected:
    // Restores a stored session instead of going through the sign-in page. The server double must
    // know the token and the keychain must hold it before restore runs. A failed assertion here
    // leaves only this helper, with hasAccount still false, and the calling test goes on.
    void signIn()
    {
        const QString token = QStringLiteral("token-a");
        api.users.insert(
            token, AuthUser{QStringLiteral("a"), QStringLiteral("User a"), QStringLiteral("a@example.com"), true});
        // The item is keyed by host, here "velmora-session:api.example.com", the same host that
        // credentials is built with.
        keychain.items.insert({AuthKeychain::defaultService(), QStringLiteral("velmora-session:") + host},
                              token.toUtf8());
        QCoro::Task<void> restore = auth.restore();
        runBlocking(restore);
        ASSERT_TRUE(auth.isAuthenticated());
        hasAccount = true;
    }

    // The first-run setup page inside the settings window.
    OnboardingView *setupPage() const { return controller.window()->page()->findChild<OnboardingView *>(); }

    // Looks the button up anew at each call, because a rebuilt page has new widgets. The window
    // must exist; the result is null when the page has no such button.
    QPushButton *sidebarSignOut() const
    {
        return controller.window()->page()->findChild<QPushButton *>(QStringLiteral("signOut"));
    }

    std::function<void()> record(const QString &name)
    {
        return [this, name] { operations.append(name); };
    }

    // Order matters from here down: later members take references to earlier ones, as credentials
    // does to keychain and defaults. The controller comes last, so it is destroyed first.
    const QString host = QStringLiteral("api.example.com");
    QTemporaryDir directory;
    // A file in the temporary directory keeps the user's own settings out of the tests and starts
    // each test with none stored.
    QSettings defaults{directory.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    ManualClock clock;
    FakeAuthAPI api;
    FakeKeychain keychain;
    AuthKeychain credentials{keychain, defaults, host};
    AuthStore auth{api, credentials, clock};
    SettingsStore settings{defaults, {}};
    HistoryStore history{directory.filePath(QStringLiteral("history.json"))};
    FakeAccountDictation dictation{settings, history, [] { return true; }};
    FakeSettingsDesktop desktop;
    bool hasAccount = false;
    quint64 generation = 1;
    QStringList operations;
    WorkspaceWindowController controller{{
                                             .auth = auth,
                                             .defaults = defaults,
                                             .desktop = desktop,
                                             .dictation = [this]() -> AccountDictation & { return dictation; },
                                             .hasAccount = [this] { return hasAccount; },
                                             .generation = [this] { return generation; },
                                             .reduceMotion = {},
                                         },
                                         {
                                             .signOut = record(QStringLiteral("signOut")),
                                             .menuRows = [] { return StatusMenu::rows({}); },
                                             .perform =
                                                 [this](StatusMenu::Action action) {
                                                     // Other menu actions leave no trace in operations.
                                                     if (action == StatusMenu::Action::quit)
                                                         operations.append(QStringLiteral("quit"));
                                                 },
                                         }};
};

TEST_F(WorkspaceWindowControllerTest, WithoutAnAccountTheWindowOpensOnSignIn)
{
    EXPECT_EQ(controller.window(), nullptr);
    controller.open();
    ASSERT_NE(controller.window(), nullptr);
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_EQ(controller.displayedEntry(), Entry::signIn);
    EXPECT_NE(controller.window()->page()->findChild<SignInView *>(), nullptr);
    EXPECT_EQ(dictation.settingsStops, 1);
    EXPECT_FALSE(defaults.contains(WorkspaceWindowController::hasOpenedKey));
}

TEST_F(WorkspaceWindowControllerTest, AnAccountOpensOnSetupOrTheOverviewAndOnlyTheOverviewIsRemembered)
{
    signIn();
    controller.openSettingUp(true);
    EXPECT_TRUE(controller.isSettingUp());
    EXPECT_EQ(controller.displayedEntry(), Entry::setup);
    EXPECT_FALSE(defaults.contains(WorkspaceWindowController::hasOpenedKey));

    controller.openSettingUp(false);
    EXPECT_EQ(controller.displayedEntry(), Entry::overview);
    EXPECT_TRUE(defaults.value(WorkspaceWindowController::hasOpenedKey).toBool());
}

TEST_F(WorkspaceWindowControllerTest, ANewDictationSetRebuildsThePage)
{
    signIn();
    controller.open();
    // A QPointer turns null if the old page is deleted, so a new page allocated at the same
    // address cannot pass for the old one.
    QPointer<QWidget> first = controller.window()->page();
    ++generation;
    controller.showSettingUp(false);
    EXPECT_NE(controller.window()->page(), first.data());
}

TEST_F(WorkspaceWindowControllerTest, FinishingSetupCompletesOnboardingAndStartsListening)
{
    signIn();
    controller.openSettingUp(true);
    ASSERT_NE(setupPage(), nullptr);
    QTemporaryDir home;
    ScopedEnvironment environment;
    // Set before setup is finished, so that whatever looks up HOME during it finds the temporary
    // directory.
    environment.set("HOME", home.path().toUtf8());
    ASSERT_TRUE(finishOnboarding(*setupPage()));
    EXPECT_TRUE(settings.onboardingComplete());
    EXPECT_FALSE(controller.isSettingUp());
    EXPECT_EQ(controller.displayedEntry(), Entry::overview);
    EXPECT_EQ(dictation.listenStarts, 1);
}

TEST_F(WorkspaceWindowControllerTest, SignOutIsPassedOnOnlyWhileTheAccountIsInUse)
{
    signIn();
    controller.open();
    ASSERT_NE(sidebarSignOut(), nullptr);
    // Only the flag changes: the page and its button stay, so the account has to be checked at the
    // click.
    hasAccount = false;
    sidebarSignOut()->click();
    EXPECT_TRUE(operations.isEmpty());
    hasAccount = true;
    sidebarSignOut()->click();
    // Exactly one entry also shows that the refused click was not kept and passed on later.
    EXPECT_EQ(operations, QStringList{QStringLiteral("signOut")});
}

} // namespace
} // namespace vrell::testing
