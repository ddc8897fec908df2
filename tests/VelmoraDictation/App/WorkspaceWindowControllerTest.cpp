#include "App/WorkspaceWindowController.h"

#include "Authentication/AuthKeychain.h"
#include "Authentication/AuthStore.h"
#include "FakeAccountSet.h"
#include "FakeAuthAPI.h"
#include "FakeKeychain.h"
#include "ManualClock.h"
#include "RunBlocking.h"
#include "Support/HistoryStore.h"
#include "Support/SettingsStore.h"
#include "UI/Windows/SignInView.h"
#include "UI/Windows/WorkspaceWindow.h"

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
    void signIn()
    {
        const QString token = QStringLiteral("token-a");
        api.users.insert(
            token, AuthUser{QStringLiteral("a"), QStringLiteral("User a"), QStringLiteral("a@example.com"), true});
        keychain.items.insert({AuthKeychain::defaultService(), QStringLiteral("velmora-session:") + host},
                              token.toUtf8());
        QCoro::Task<void> restore = auth.restore();
        runBlocking(restore);
        ASSERT_TRUE(auth.isAuthenticated());
        hasAccount = true;
    }

    WorkspacePlaceholderPage *accountPage() const
    {
        return qobject_cast<WorkspacePlaceholderPage *>(controller.window()->page());
    }

    std::function<void()> record(const QString &name)
    {
        return [this, name] { operations.append(name); };
    }

    const QString host = QStringLiteral("api.example.com");
    QTemporaryDir directory;
    QSettings defaults{directory.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    ManualClock clock;
    FakeAuthAPI api;
    FakeKeychain keychain;
    AuthKeychain credentials{keychain, defaults, host};
    AuthStore auth{api, credentials, clock};
    SettingsStore settings{defaults, {}};
    HistoryStore history{directory.filePath(QStringLiteral("history.json"))};
    FakeAccountDictation dictation{settings, history, [] { return true; }};
    bool hasAccount = false;
    quint64 generation = 1;
    QStringList operations;
    WorkspaceWindowController controller{{
                                             .auth = auth,
                                             .defaults = defaults,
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
    EXPECT_NE(qobject_cast<SignInView *>(controller.window()->page()), nullptr);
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
    QPointer<QWidget> first = controller.window()->page();
    ++generation;
    controller.showSettingUp(false);
    EXPECT_NE(controller.window()->page(), first.data());
}

TEST_F(WorkspaceWindowControllerTest, FinishingSetupCompletesOnboardingAndStartsListening)
{
    signIn();
    controller.openSettingUp(true);
    ASSERT_NE(accountPage(), nullptr);
    emit accountPage()->finishSetupRequested();
    EXPECT_TRUE(settings.onboardingComplete());
    EXPECT_FALSE(controller.isSettingUp());
    EXPECT_EQ(controller.displayedEntry(), Entry::overview);
    EXPECT_EQ(dictation.listenStarts, 1);
}

TEST_F(WorkspaceWindowControllerTest, SignOutIsPassedOnOnlyWhileTheAccountIsInUse)
{
    signIn();
    controller.open();
    ASSERT_NE(accountPage(), nullptr);
    hasAccount = false;
    emit accountPage()->signOutRequested();
    EXPECT_TRUE(operations.isEmpty());
    hasAccount = true;
    emit accountPage()->signOutRequested();
    EXPECT_EQ(operations, QStringList{QStringLiteral("signOut")});
}

} // namespace
} // namespace vrell::testing
