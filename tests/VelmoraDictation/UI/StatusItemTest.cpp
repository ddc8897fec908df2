/*
 * Compares a StatusItem's menu and tray icon with what the StatusMenu functions compute for the
 * same input. Snapshots go in through showMenu and activity through showActivity; the results are
 * read back from the QMenu, look() and the QSystemTrayIcon. An item built with false has a menu
 * but no tray icon, which is enough for the menu tests, while the icon tests pass true and
 * sometimes a fake panel. Signals of the menu and the icon are emitted or triggered by hand, so no
 * real click is needed. The palette tests change the application's palette and put a default one
 * back at their end.
 */
#include "UI/Windows/StatusItem.h"

#include "ColourContrast.h"
#include "FakeTrayPanel.h"
#include "ShownText.h"

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

namespace vrell {
namespace {

using Action = StatusMenu::Action;
using State = VelmoraMenuBarIcon::State;

// The transcriber is set to ready so that signedIn(), which builds on this snapshot, reaches the
// line that names the dictation key instead of one about the voice model.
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

// Separators become "---", so a comparison also catches a divider that is missing or in the wrong
// place. An action's text can hold shortcut marks, hence shownText before it is compared with a
// plain row title.
QStringList titles(const QMenu &menu)
{
    QStringList result;
    for (const QAction *action : menu.actions())
        result.append(action->isSeparator() ? QStringLiteral("---") : testing::shownText(action->text()));
    return result;
}

// Gives computed rows the same form as the menu's actions, so that the two lists can be compared
// directly.
QStringList titles(const QList<StatusMenu::Row> &rows)
{
    QStringList result;
    for (const StatusMenu::Row &row : rows)
        result.append(row.kind == StatusMenu::Row::Kind::separator ? QStringLiteral("---") : row.title);
    return result;
}

// Returns the first match, or null when no row has the title. Callers that use the result
// unchecked depend on their snapshot producing that row.
QAction *actionTitled(const QMenu &menu, const QString &title)
{
    for (QAction *action : menu.actions()) {
        if (testing::shownText(action->text()) == title)
            return action;
    }
    return nullptr;
}

TEST(StatusItem, TheMenuHoldsTheRowsTheRulesCompute)
{
    StatusItem item(false);
    // An "&" in a row reads as written, not as the mark of a shortcut letter.
    StatusMenu::Snapshot ampersand = signedIn();
    ampersand.userEmail = QStringLiteral("r&d@example.com");
    // One item takes all three snapshots in turn, so rows left over from an earlier one would
    // appear as extra titles.
    for (const StatusMenu::Snapshot &snapshot : {signedIn(), signedOut(), ampersand}) {
        item.showMenu(snapshot);
        EXPECT_EQ(titles(*item.menu()), titles(StatusMenu::rows(snapshot))) << "each snapshot replaces the rows";
    }

    item.showMenu(signedIn());
    const QAction *status = actionTitled(*item.menu(), QStringLiteral("Hold ⌥Space to dictate"));
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(status->isEnabled());
    // A row carries only the bare key, such as "," or "q"; the menu has to add Ctrl to it.
    EXPECT_EQ(actionTitled(*item.menu(), QStringLiteral("Open Velmora Vrell…"))->shortcut(),
              QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_EQ(actionTitled(*item.menu(), QStringLiteral("Quit Velmora Vrell"))->shortcut(),
              QKeySequence(QStringLiteral("Ctrl+Q")));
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
    // Three rows were triggered, but the disabled status row emits nothing, which leaves two
    // signals in the order of the triggers.
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen.at(0).at(0).value<Action>(), Action::copyLastDictation);
    EXPECT_EQ(chosen.at(1).at(0).value<Action>(), Action::signOut);
}

TEST(StatusItem, AsksForFreshRowsBeforeTheMenuOpens)
{
    StatusItem item(false);
    QSignalSpy opening(&item, &StatusItem::menuAboutToShow);
    // Emitting the menu's own signal stands for opening it, so no popup appears during the test.
    emit item.menu()->aboutToShow();
    EXPECT_EQ(opening.count(), 1);
}

TEST(StatusItem, ShowsTheActivityInTheTray)
{
    struct Case {
        DictationStage activity;
        std::optional<MeetingCoordinatorPhase> meetingPhase;
        QString tooltip;
    };
    // In the second case dictation is idle, so the meeting phase alone decides the tooltip.
    const Case cases[] = {
        {DictationStage::recording, std::nullopt, QStringLiteral("Velmora Vrell — Recording")},
        {DictationStage::idle, MeetingCoordinatorPhase::recording,
         QStringLiteral("Velmora Vrell — Taking meeting notes")},
    };
    StatusItem item(true);
    ASSERT_TRUE(item.isInTray());
    EXPECT_EQ(item.trayIcon()->contextMenu(), item.menu());
    for (const Case &test : cases) {
        item.showActivity(test.activity, test.meetingPhase);
        EXPECT_EQ(item.look(), StatusMenu::iconLook(test.activity, test.meetingPhase));
        EXPECT_EQ(item.trayIcon()->toolTip(), test.tooltip);
        EXPECT_FALSE(item.trayIcon()->icon().isNull());
    }
}

TEST(StatusItem, WithoutATrayHostKeepsTheMenuAndTheLook)
{
    StatusItem item(false);
    EXPECT_FALSE(item.isInTray());
    EXPECT_EQ(item.trayIcon(), nullptr);
    ASSERT_NE(item.menu(), nullptr);
    item.show();
    // There is no icon to update here, yet the look must still be computed and kept, and show()
    // and hide() must cope with the null icon.
    item.showActivity(DictationStage::transcribing, std::nullopt);
    EXPECT_EQ(item.look().state, State::transcribing);
    item.hide();
}

TEST(StatusItem, TheIconFollowsThePanelAndIsTheFilledMarkWhenThePanelSaysNothing)
{
    // Appearance names the panel the icon is drawn for, not the colour of the icon itself.
    EXPECT_EQ(StatusItem::appearanceFor(PanelShade::dark), VelmoraMenuBarIcon::Appearance::dark);
    EXPECT_EQ(StatusItem::appearanceFor(PanelShade::light), VelmoraMenuBarIcon::Appearance::light);
    EXPECT_EQ(StatusItem::appearanceFor(PanelShade::unknown), VelmoraMenuBarIcon::Appearance::anyPanel);
}

// A panel that publishes no colours may be black or white whatever the
// application's palette: the icon stands out on both.
TEST(StatusItem, WhereThePanelSaysNothingTheIconReadsOnBlackAndOnWhite)
{
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
    // The item gets the panel by pointer, so the panel is declared first and outlives it.
    testing::FakeTrayPanel panel;
    panel.panelShade = PanelShade::unknown;
    for (const QPalette &palette : {light, dark}) {
        QGuiApplication::setPalette(palette);
        StatusItem item(true, &panel);
        item.showActivity(DictationStage::idle, std::nullopt);
        const QImage shown = item.trayIcon()->icon().pixmap(VelmoraMenuBarIcon::side).toImage();
        for (const QColor &panelColour : {QColor(Qt::black), QColor(Qt::white)}) {
            // RGB32 has no transparency, so drawing the icon here blends it with the panel colour
            // and each pixel is what a user would see.
            QImage onPanel(shown.size(), QImage::Format_RGB32);
            onPanel.fill(panelColour);
            QPainter(&onPanel).drawImage(0, 0, shown);
            // Two equal colours have a ratio of 1. An icon that was only black would stay at 1 on
            // the black panel and fail, even if it read well on white.
            double strongest = 1;
            for (int y = 0; y < onPanel.height(); ++y) {
                for (int x = 0; x < onPanel.width(); ++x)
                    strongest = std::max(strongest, testing::contrastRatio(onPanel.pixelColor(x, y), panelColour));
            }
            EXPECT_GE(strongest, 3.0) << "on " << panelColour.name().toStdString() << " with a window of "
                                      << palette.color(QPalette::Window).name().toStdString();
        }
    }
    // The palette belongs to the whole application, so later tests would inherit the last one set
    // here.
    QGuiApplication::setPalette(QPalette());
}

TEST(StatusItem, OnADarkPanelTheIconIsTheDarkPanelsVariantWhateverTheApplicationsPalette)
{
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    QGuiApplication::setPalette(light);
    testing::FakeTrayPanel panel;
    panel.panelShade = PanelShade::dark;
    StatusItem item(true, &panel);
    ASSERT_NE(item.trayIcon(), nullptr);
    item.showActivity(DictationStage::idle, std::nullopt);
    const QImage shown = item.trayIcon()->icon().pixmap(VelmoraMenuBarIcon::side).toImage();
    const QImage darkVariant = VelmoraMenuBarIcon::icon(State::idle, VelmoraMenuBarIcon::Appearance::dark)
                                   .pixmap(VelmoraMenuBarIcon::side)
                                   .toImage();
    // The window colour is white, so an icon chosen from the palette instead of the panel would
    // differ from this image.
    EXPECT_EQ(shown, darkVariant);
    QGuiApplication::setPalette(QPalette());
}

TEST(StatusItem, ClickingTheIconPopsTheMenuUp)
{
    struct Case {
        QSystemTrayIcon::ActivationReason reason;
        bool popsUp;
    };
    // The tray shows the context menu itself.
    const Case cases[] = {{QSystemTrayIcon::Context, false},
                          {QSystemTrayIcon::Trigger, true},
                          {QSystemTrayIcon::DoubleClick, true},
                          {QSystemTrayIcon::MiddleClick, false}};
    StatusItem item(true);
    item.showMenu(signedOut());
    for (const auto &[reason, popsUp] : cases) {
        emit item.trayIcon()->activated(reason);
        EXPECT_EQ(item.menu()->isVisible(), popsUp) << reason;
        // Hiding the menu after each reason makes the next visibility check depend on that reason
        // alone.
        item.menu()->hide();
    }
}

} // namespace
} // namespace vrell
