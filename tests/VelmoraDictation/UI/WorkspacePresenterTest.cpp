/*
 * Presents the workspace window over fakes for the sign-in API, the keychain, dictation and the
 * desktop, and checks which page it hosts and which requests come out as signals. A page is
 * described by an entry and a generation; the presenter keeps the page it has while both stay the
 * same and builds another when either changes. The window exists only once present() has been
 * called, so tests present first and then look inside it. Actions on pages and in the menu are
 * observed through signal spies.
 */
#include "UI/Windows/WorkspacePresenter.h"

#include "AgentIntegrations/AgentIntegrationsModel.h"
#include "Authentication/AuthKeychain.h"
#include "Authentication/AuthStore.h"
#include "FakeAuthAPI.h"
#include "FakeKeychain.h"
#include "FakeSettingsDictation.h"
#include "ManualClock.h"
#include "OnboardingWalk.h"
#include "ScopedEnvironment.h"
#include "Support/HistoryStore.h"
#include "Support/SettingsStore.h"
#include "UI/Brand/DictationActivity.h"
#include "UI/Settings/OverviewSettings.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Windows/AgentIntegrationsPage.h"
#include "UI/Windows/AgentPlatformRow.h"
#include "UI/Windows/SignInView.h"
#include "UI/Windows/WorkspaceWindow.h"
#include "WaitForEvent.h"

#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

using Entry = WorkspacePresenter::Entry;

// Each test gets its own temporary directory for the settings and the history, so nothing stored
// carries over from one test to the next.
class WorkspacePresenterTest : public ::testing::Test {
protected:
    // The dictation pointer is the same in every page made here. A different `generation`
    // therefore stands for another dictation set, as far as the presenter can tell.
    WorkspacePresenter::Page page(Entry entry, quint64 generation)
    {
        return {entry, generation, QStringLiteral("Ada"), QStringLiteral("ada@example.com"), &dictation};
    }

    // The settings window's page inside the workspace window.
    QWidget *detail() const
    {
        // Call this only after present(), since the window is null before that. The result is null
        // when the window's page is not a SettingsView.
        auto *view = qobject_cast<SettingsView *>(presenter.window()->page());
        return view ? view->detailPage() : nullptr;
    }

    // The order of these members matters: each is built from ones declared above it, and
    // destruction runs in reverse, so the presenter goes first and the directory last.
    QTemporaryDir directory;
    QSettings defaults{directory.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    FakeAuthAPI api;
    FakeKeychain keychain;
    AuthKeychain credentials{keychain, defaults, QStringLiteral("api.velmora.example")};
    ManualClock clock;
    AuthStore auth{api, credentials, clock};
    SettingsStore settings{defaults, {}};
    HistoryStore history{directory.filePath(QStringLiteral("history.json"))};
    FakeSettingsDictation dictation{settings, history};
    FakeSettingsDesktop desktop;
    bool reduceMotion = false;
    // The motion setting is read through a function that refers to the member, so a test can
    // change it after the presenter is made.
    WorkspacePresenter presenter{auth, desktop, [this] { return reduceMotion; }};
};

TEST_F(WorkspacePresenterTest, NothingShowsBeforeTheWindowIsPresented)
{
    // show() only updates a window that is already there; without one it makes none and records no
    // displayed entry.
    presenter.show(page(Entry::overview, 1));
    EXPECT_EQ(presenter.window(), nullptr);
    EXPECT_FALSE(presenter.displayedEntry());
}

TEST_F(WorkspacePresenterTest, PresentingMakesTheWindowWithItsMenuBar)
{
    presenter.present(page(Entry::signIn, 1));
    ASSERT_NE(presenter.window(), nullptr);
    EXPECT_TRUE(presenter.window()->isVisible());
    EXPECT_NE(qobject_cast<SignInView *>(detail()), nullptr);
    EXPECT_NE(presenter.window()->findChild<QMenuBar *>(), nullptr);
    EXPECT_EQ(presenter.displayedEntry(), Entry::signIn);

    WorkspaceWindow *window = presenter.window();
    // Closing leaves the window object alive. Presenting again has to bring back that same window
    // instead of making a second one.
    window->close();
    presenter.present(page(Entry::signIn, 1));
    EXPECT_EQ(presenter.window(), window);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(WorkspacePresenterTest, RebuildsThePageOnlyForAnotherEntryOrDictationSet)
{
    presenter.present(page(Entry::signIn, 1));
    // A QPointer turns null if the page is deleted, so a new page that happens to get the same
    // address is not mistaken for the old one.
    QPointer<QWidget> signIn = presenter.window()->page();
    presenter.show(page(Entry::signIn, 1));
    EXPECT_EQ(presenter.window()->page(), signIn.data());

    presenter.show(page(Entry::overview, 1));
    EXPECT_NE(qobject_cast<OverviewSettings *>(detail()), nullptr);
    EXPECT_EQ(presenter.displayedEntry(), Entry::overview);
    QPointer<QWidget> overview = presenter.window()->page();

    // The entry is unchanged, but the generation goes from 1 to 2, and that alone has to replace
    // the page.
    presenter.present(page(Entry::overview, 2));
    EXPECT_NE(presenter.window()->page(), overview.data());
    EXPECT_EQ(presenter.window()->page()->findChild<QPushButton *>(QStringLiteral("finishSetup")), nullptr);

    presenter.show(page(Entry::setup, 2));
    EXPECT_NE(qobject_cast<OnboardingView *>(detail()), nullptr);
}

TEST_F(WorkspacePresenterTest, ReportsWhatThePagesAndTheMenuBarAskFor)
{
    QSignalSpy finish(&presenter, &WorkspacePresenter::finishSetupRequested);
    QSignalSpy signOut(&presenter, &WorkspacePresenter::signOutRequested);
    QSignalSpy chosen(&presenter, &WorkspacePresenter::menuActionChosen);
    QTemporaryDir home;
    ScopedEnvironment environment;
    // Set before the setup page is made, so that whatever it looks up in the home directory lands
    // in an empty temporary one.
    environment.set("HOME", home.path().toUtf8());
    presenter.present(page(Entry::setup, 1));
    auto *setup = qobject_cast<OnboardingView *>(detail());
    ASSERT_NE(setup, nullptr);
    // Walks the setup to its end, which must give exactly one request to finish.
    ASSERT_TRUE(finishOnboarding(*setup));
    EXPECT_EQ(finish.count(), 1);
    presenter.window()->page()->findChild<QPushButton *>(QStringLiteral("signOut"))->click();
    EXPECT_EQ(signOut.count(), 1);
    // A sign-out from a page has its own signal and must not be reported as a menu choice as well.
    EXPECT_EQ(chosen.count(), 0);

    // The sidebar's account block signs out too; the sign-in page has none.
    presenter.show(page(Entry::overview, 1));
    // Searched for anew because the change of entry replaced the page that held the previous
    // button.
    auto *sidebarSignOut = presenter.window()->page()->findChild<QPushButton *>(QStringLiteral("signOut"));
    ASSERT_NE(sidebarSignOut, nullptr);
    sidebarSignOut->click();
    EXPECT_EQ(signOut.count(), 2);
    presenter.show(page(Entry::signIn, 1));
    EXPECT_EQ(presenter.window()->page()->findChild<QPushButton *>(QStringLiteral("signOut")), nullptr);
}

// Without a tray the window's menu is the only way to them: every row of
// the status menu is there, and opening the menu reads them anew.
TEST_F(WorkspacePresenterTest, TheApplicationMenuHoldsEveryRowOfTheStatusMenu)
{
    StatusMenu::Snapshot snapshot;
    snapshot.authenticated = true;
    snapshot.onboardingComplete = true;
    snapshot.userEmail = QStringLiteral("ada@example.com");
    // The function refers to `snapshot` instead of copying it, so the change made further down is
    // what the menu reads the next time it opens.
    presenter.setMenuRows([&] { return StatusMenu::rows(snapshot); });
    QSignalSpy chosen(&presenter, &WorkspacePresenter::menuActionChosen);
    presenter.present(page(Entry::overview, 1));
    QMenu *application = presenter.window()->findChild<QMenuBar *>()->actions().first()->menu();

    // Reads the menu afresh on each call, with "-" for a separator, so that positions and
    // separators are compared along with the titles.
    const auto titles = [&] {
        QStringList shown;
        for (const QAction *action : application->actions())
            shown.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return shown;
    };
    // Built from the same snapshot as the menu, so the comparison holds whatever rows the status
    // menu has for that state.
    QStringList expected;
    for (const StatusMenu::Row &row : StatusMenu::rows(snapshot))
        expected.append(row.kind == StatusMenu::Row::Kind::separator ? QStringLiteral("-") : row.title);
    EXPECT_EQ(titles(), expected);
    EXPECT_TRUE(expected.contains(QStringLiteral("Download Voice Recognition…")));

    for (QAction *action : application->actions()) {
        if (action->text() == QStringLiteral("Download Voice Recognition…"))
            action->trigger();
    }
    // Exactly one signal also shows that the title belongs to a single row and that triggering it
    // reports once.
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<StatusMenu::Action>(), StatusMenu::Action::downloadModel);

    snapshot.transcriberState = TranscriberState::failed(QStringLiteral("offline"));
    // Emitted by hand in place of opening the menu on screen. The failed state turns the download
    // row into one that offers a retry.
    emit application->aboutToShow();
    EXPECT_TRUE(titles().contains(QStringLiteral("Retry Voice Download…")));
    EXPECT_EQ(application->actions().last()->text(), QStringLiteral("Quit Velmora Vrell"));
    EXPECT_EQ(application->actions().last()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
}

TEST_F(WorkspacePresenterTest, PagesOfOtherSectionsAreHostedAndTheMeetingNotesCanBeOpened)
{
    // A page set this way takes the place of the section's own, which is an AgentIntegrationsPage
    // when nothing is set.
    presenter.setSectionPage(SettingsSection::integrations, [] {
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("agentIntegrations"));
        return page;
    });
    presenter.present(page(Entry::overview, 1));
    SettingsView *view = presenter.settingsView();
    ASSERT_NE(view, nullptr);
    view->select(SettingsSection::integrations);
    EXPECT_EQ(detail()->objectName(), QStringLiteral("agentIntegrations"));
    // Works on the settings view already open: the same `view` moves to the meetings section.
    presenter.openMeetingNotes();
    EXPECT_EQ(view->section(), SettingsSection::meetings);
}

TEST_F(WorkspacePresenterTest, TheAgentIntegrationsSectionShowsTheAgentsOfTheUsersHome)
{
    QTemporaryDir home;
    ScopedEnvironment environment;
    environment.set("HOME", home.path().toUtf8());
    // These variables can name directories outside the temporary home, and what is installed on
    // the machine running the test could then change the badge.
    for (const char *name : {"XDG_CONFIG_HOME", "CODEX_HOME", "CLAUDE_CONFIG_DIR"})
        environment.unset(name);
    presenter.present(page(Entry::overview, 1));
    SettingsView *view = presenter.settingsView();
    ASSERT_NE(view, nullptr);

    view->select(SettingsSection::integrations);
    QPointer<AgentIntegrationsPage> agents = qobject_cast<AgentIntegrationsPage *>(detail());
    ASSERT_FALSE(agents.isNull());
    // Waits because the state of the agents may arrive after the page is made; in an empty home it
    // settles on "Not set up".
    EXPECT_TRUE(vrell::testing::waitWithin(
        [&] { return agents->row(AgentPlatform::codex)->badgeText() == QStringLiteral("Not set up"); }));

    // Leaving the section takes the page and its model with it.
    QPointer<QObject> model = agents->findChild<AgentIntegrationsModel *>();
    // Without this check a model that was never found would already be null and would pass for a
    // deleted one below.
    ASSERT_FALSE(model.isNull());
    view->select(SettingsSection::overview);
    // Waits because a widget's deletion may be put off until the event loop runs.
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return agents.isNull() && model.isNull(); }));
}

TEST_F(WorkspacePresenterTest, TheMeetingSetupSheetComesFromTheMeetingNotes)
{
    // With version 1 marked as seen, presenting a page that qualifies opens no sheet, so the one
    // counted later comes from the explicit request.
    settings.setMeetingSetupSeenVersion(1);
    int sheets = 0;
    // Counts how often a sheet is asked for. The callback it receives is ignored, as this test
    // never finishes the setup.
    presenter.setMeetingSetup([&](std::function<void()>) {
        ++sheets;
        return new QWidget;
    });
    // Adds to the fixture's page an account id, an authorisation check that agrees and the
    // presence of meetings.
    WorkspacePresenter::Page eligible = page(Entry::overview, 1);
    eligible.accountID = QStringLiteral("user-1");
    eligible.isAccountAuthorized = [] { return true; };
    eligible.hasMeetings = true;
    presenter.present(eligible);
    EXPECT_EQ(sheets, 0);
    presenter.openMeetingSetup();
    EXPECT_EQ(sheets, 1);
    EXPECT_TRUE(presenter.settingsView()->showingMeetingSetup());
}

TEST_F(WorkspacePresenterTest, TheSignInPageFollowsReducedMotion)
{
    // Set before presenting, so the setting is in force from the moment the sign-in page is made.
    reduceMotion = true;
    presenter.present(page(Entry::signIn, 1));
    auto *signIn = qobject_cast<SignInView *>(detail());
    ASSERT_NE(signIn, nullptr);
    // The page must be working at this point, or a still emblem would say nothing about reduced
    // motion.
    ASSERT_TRUE(signIn->isWorking());
    EXPECT_FALSE(signIn->findChild<DictationActivity *>(QStringLiteral("activityEmblem"))->isAnimating());
}

} // namespace
} // namespace vrell::testing
