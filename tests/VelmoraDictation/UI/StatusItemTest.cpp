#include "UI/Windows/StatusItem.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

namespace vrell {
namespace {

using Action = StatusMenu::Action;
using State = VelmoraMenuBarIcon::State;

StatusMenu::Snapshot signedOut()
{
    StatusMenu::Snapshot snapshot;
    snapshot.transcriberState = TranscriberState::ready();
    return snapshot;
}

StatusMenu::Snapshot signedIn()
{
    StatusMenu::Snapshot snapshot = signedOut();
    snapshot.authenticated = true;
    snapshot.onboardingComplete = true;
    snapshot.hotkeyTapEnabled = true;
    snapshot.hotkeyName = QStringLiteral("⌥Space");
    snapshot.hasLastTranscription = true;
    snapshot.userEmail = QStringLiteral("ada@example.com");
    return snapshot;
}

QStringList titles(const QMenu &menu)
{
    QStringList result;
    for (const QAction *action : menu.actions())
        result.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    return result;
}

QAction *actionTitled(const QMenu &menu, const QString &title)
{
    for (QAction *action : menu.actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

TEST(StatusItem, TheMenuHoldsTheRowsTheRulesCompute)
{
    StatusItem item(false);
    const StatusMenu::Snapshot snapshot = signedIn();
    item.showMenu(snapshot);
    QStringList expected;
    for (const StatusMenu::Row &row : StatusMenu::rows(snapshot))
        expected.append(row.kind == StatusMenu::Row::Kind::separator ? QStringLiteral("---") : row.title);
    EXPECT_EQ(titles(*item.menu()), expected);

    const QAction *status = actionTitled(*item.menu(), QStringLiteral("Hold ⌥Space to dictate"));
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(status->isEnabled());
    EXPECT_EQ(actionTitled(*item.menu(), QStringLiteral("Open Velmora Vrell…"))->shortcut(),
              QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_EQ(actionTitled(*item.menu(), QStringLiteral("Quit Velmora Vrell"))->shortcut(),
              QKeySequence(QStringLiteral("Ctrl+Q")));
}

TEST(StatusItem, ShowingAnotherSnapshotReplacesTheRows)
{
    StatusItem item(false);
    item.showMenu(signedIn());
    item.showMenu(signedOut());
    EXPECT_EQ(titles(*item.menu()),
              (QStringList{QStringLiteral("Sign in to Velmora Vrell…"), QStringLiteral("Sign in to use Velmora Vrell"),
                           QStringLiteral("---"), QStringLiteral("Check for Updates…"), QStringLiteral("---"),
                           QStringLiteral("Quit Velmora Vrell")}));
}

TEST(StatusItem, ReportsTheChosenRow)
{
    StatusItem item(false);
    item.showMenu(signedIn());
    QSignalSpy chosen(&item, &StatusItem::actionChosen);
    actionTitled(*item.menu(), QStringLiteral("Copy Last Dictation"))->trigger();
    actionTitled(*item.menu(), QStringLiteral("Sign Out"))->trigger();
    // The status sentence is no command.
    actionTitled(*item.menu(), QStringLiteral("Hold ⌥Space to dictate"))->trigger();
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen.at(0).at(0).value<Action>(), Action::copyLastDictation);
    EXPECT_EQ(chosen.at(1).at(0).value<Action>(), Action::signOut);
}

TEST(StatusItem, AsksForFreshRowsBeforeTheMenuOpens)
{
    StatusItem item(false);
    QSignalSpy opening(&item, &StatusItem::menuAboutToShow);
    emit item.menu()->aboutToShow();
    EXPECT_EQ(opening.count(), 1);
}

TEST(StatusItem, ShowsTheActivityInTheTray)
{
    StatusItem item(true);
    ASSERT_TRUE(item.isInTray());
    EXPECT_EQ(item.trayIcon()->contextMenu(), item.menu());

    item.showActivity(DictationStage::recording, std::nullopt);
    EXPECT_EQ(item.look(), StatusMenu::iconLook(DictationStage::recording, std::nullopt));
    EXPECT_EQ(item.trayIcon()->toolTip(), QStringLiteral("Velmora Vrell — Recording"));
    EXPECT_FALSE(item.trayIcon()->icon().isNull());

    item.showActivity(DictationStage::idle, MeetingCoordinatorPhase::recording);
    EXPECT_EQ(item.look().state, State::meeting);
    EXPECT_EQ(item.trayIcon()->toolTip(), QStringLiteral("Velmora Vrell — Taking meeting notes"));
}

TEST(StatusItem, WithoutATrayHostKeepsTheMenuAndTheLook)
{
    StatusItem item(false);
    EXPECT_FALSE(item.isInTray());
    EXPECT_EQ(item.trayIcon(), nullptr);
    ASSERT_NE(item.menu(), nullptr);
    item.show();
    item.showActivity(DictationStage::transcribing, std::nullopt);
    EXPECT_EQ(item.look().state, State::transcribing);
    item.hide();
}

TEST(StatusItem, TheIconFollowsThePanelsColourScheme)
{
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
    EXPECT_EQ(StatusItem::appearanceFor(light), VelmoraMenuBarIcon::Appearance::light);
    EXPECT_EQ(StatusItem::appearanceFor(dark), VelmoraMenuBarIcon::Appearance::dark);
}

TEST(StatusItem, ClickingTheIconPopsTheMenuUp)
{
    StatusItem item(true);
    item.showMenu(signedOut());
    emit item.trayIcon()->activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(item.menu()->isVisible()) << "the tray shows its context menu itself";
    emit item.trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(item.menu()->isVisible());
    item.menu()->hide();
    emit item.trayIcon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(item.menu()->isVisible());
    item.menu()->hide();
}

} // namespace
} // namespace vrell
