/*
 * Tests a window with real Qt widgets: its sizes, where it is placed, what closing it does and how
 * menu commands reach the focused field. The placement tests call a static function with made-up
 * rectangles, so they depend on no particular screen; the other tests build a window and read its
 * state back. Where focus matters, the window is activated first and the test waits, because Qt
 * settles activation and focus through events.
 */
#include "UI/Windows/WorkspaceWindow.h"
#include "UI/Windows/MainMenu.h"
#include "WaitForEvent.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vrell {
namespace {

TEST(WorkspaceWindow, HasItsTitleAndSizes)
{
    WorkspaceWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Velmora Vrell"));
    EXPECT_EQ(window.minimumSize(), QSize(840, 600));
    EXPECT_EQ(window.size(), QSize(1000, 700));
}

// The menu bar comes on top of the page's smallest size: at the window's
// smallest size nothing of the page is cut.
TEST(WorkspaceWindow, TheMenuBarComesOnTopOfThePagesSmallestSize)
{
    WorkspaceWindow window;
    auto *bar = new QMenuBar;
    bar->addMenu(QStringLiteral("Edit"));
    window.setMenuBar(bar);
    auto *page = new QWidget;
    window.setPage(page);
    window.resize(window.minimumSize());
    window.show();
    // Layout settles through events after show(), so the size is polled instead of read once. An
    // exact match means the window's minimum height has room for the bar as well as the page.
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return page->size() == WorkspaceWindow::minimumContentSize; }))
        << page->width() << "x" << page->height();
}

TEST(WorkspaceWindow, SitsCentredALittleAboveTheMiddleOfTheScreen)
{
    // A second screen to the right of the first, with a menu bar of 25.
    const QRect available(1920, 25, 1920, 1055);
    // Horizontally the frame is centred: 1920 + 960 - 500 = 2380. Vertically it sits 4% of the
    // available height above the centre: 25 + 527.5 - 350 - 42.2 = 160.3, rounded to 160.
    const QPoint origin = WorkspaceWindow::placement(available, QSize(1000, 700));
    EXPECT_EQ(origin.x(), 1920 + 960 - 500);
    EXPECT_EQ(origin.y(), static_cast<int>(std::lround(25 + 527.5 - 350 - 0.04 * 1055)));
}

TEST(WorkspaceWindow, StaysInsideTheAvailableAreaWithItsTitleBarFirst)
{
    struct Case {
        const char *what;
        QRect available;
        QSize frame;
        QPoint origin;
    };
    // Expected origins are the usual position, held at the area's top and left edges. The 790-high
    // frame would start at 400 - 395 - 32 = -27, so y becomes 0; below the panel, 2.58 becomes 27.
    // In the last case x would be 50 and y about -88, so they become 100 and 30, and the excess
    // runs off the right and bottom, not over the title bar.
    const Case cases[] = {
        {"an 800-pixel screen and a tall frame", QRect(0, 0, 1280, 800), QSize(1000, 790), QPoint(140, 0)},
        {"a top panel that takes 27 pixels", QRect(0, 27, 1280, 773), QSize(1000, 760), QPoint(140, 27)},
        {"a frame taller and wider than the area", QRect(100, 30, 800, 570), QSize(900, 760), QPoint(100, 30)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QPoint origin = WorkspaceWindow::placement(c.available, c.frame);
        EXPECT_EQ(origin, c.origin);
    }
}

TEST(WorkspaceWindow, PresentingOnASmallScreenKeepsTheWindowInsideIt)
{
    // A window the user made nearly as tall as the screen, and wider.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    WorkspaceWindow window;
    // The size is set before present(), so present() itself has to bring the frame inside.
    // frameGeometry() counts the title bar and borders, which size() leaves out.
    window.resize(available.width() + 100, available.height() - 10);
    window.present();
    EXPECT_GE(window.frameGeometry().top(), available.top());
    EXPECT_GE(window.frameGeometry().left(), available.left());
    EXPECT_LE(window.frameGeometry().bottom(), available.bottom());
}

TEST(WorkspaceWindow, ClosingMinimisesItWhenAskedSoItsTaskbarButtonStays)
{
    WorkspaceWindow window;
    window.setMinimizesOnClose(true);
    window.present();
    window.close();
    // Qt still counts a minimised window as visible, so it takes both checks to tell minimised
    // from hidden.
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());
    window.present();
    EXPECT_FALSE(window.isMinimized());
}

TEST(WorkspaceWindow, ReplacingThePageDeletesTheOldOne)
{
    WorkspaceWindow window;
    // QPointer turns null when its object is destroyed, so the deletion can be checked without
    // touching a dangling pointer.
    QPointer<QLabel> first = new QLabel(QStringLiteral("one"));
    window.setPage(first);
    window.setPage(new QLabel(QStringLiteral("two")));
    // Deletions posted with deleteLater() wait for an event loop, and none runs here, so they are
    // flushed by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(static_cast<QLabel *>(window.page())->text(), QStringLiteral("two"));
}

TEST(WorkspaceWindow, ClosingOnlyHidesItAndPresentShowsItAgain)
{
    WorkspaceWindow window;
    window.present();
    EXPECT_TRUE(window.isVisible());
    window.close();
    EXPECT_FALSE(window.isVisible());
    window.present();
    EXPECT_TRUE(window.isVisible());
}

// Ctrl+W closes the window as its title bar's button does, from wherever
// focus is in it: hidden, or minimised when asked.
TEST(WorkspaceWindow, CtrlWClosesIt)
{
    for (const bool minimizes : {false, true}) {
        SCOPED_TRACE(minimizes ? "minimises on close" : "hides on close");
        WorkspaceWindow window;
        window.setMinimizesOnClose(minimizes);
        auto *field = new QLineEdit;
        window.setPage(field);
        window.present();
        QApplication::setActiveWindow(&window);
        // Key shortcuts depend on the active window, so a key sent before activation could be
        // lost.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, vrell::testing::scaledMilliseconds(5000)));
        field->setFocus();
        QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
        // Both values follow the flag: hiding gives false and false, minimising gives true and
        // true.
        EXPECT_EQ(window.isVisible(), minimizes);
        EXPECT_EQ(window.isMinimized(), minimizes);
    }
}

TEST(WorkspaceWindow, MainMenuEditCommandsActOnTheFocusedField)
{
    WorkspaceWindow window;
    QList<StatusMenu::Action> chosen;
    // The first callback supplies the rows, here for a default state; the second receives the
    // chosen action, which the test records.
    QMenuBar *bar = MainMenu::make(
        &window, [] { return StatusMenu::rows({}); }, [&](StatusMenu::Action action) { chosen.append(action); });
    window.setMenuBar(bar);
    auto *field = new QLineEdit(QStringLiteral("hello"));
    window.setPage(field);
    window.present();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    // The Edit commands look for the focused widget, so going on without focus would only test
    // that nothing happens.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return QApplication::focusWidget() == field; }));

    QStringList titles;
    for (QAction *menu : bar->actions())
        titles.append(menu->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Velmora Vrell"), QStringLiteral("Edit")}));

    QMenu *edit = bar->actions().at(1)->menu();
    // A title that matches no action triggers nothing, and the check after the call then fails on
    // the unchanged field.
    const auto trigger = [&](const QString &title) {
        for (QAction *action : edit->actions()) {
            if (action->text() == title)
                action->trigger();
        }
    };
    trigger(QStringLiteral("Select All"));
    EXPECT_EQ(field->selectedText(), QStringLiteral("hello"));
    // Cut needs the selection that Select All has just made, and Undo below needs the change made
    // by Cut; the order matters.
    trigger(QStringLiteral("Cut"));
    EXPECT_EQ(field->text(), QString());
    trigger(QStringLiteral("Undo"));
    EXPECT_EQ(field->text(), QStringLiteral("hello"));

    QMenu *application = bar->actions().at(0)->menu();
    // With the default state the first row is the sign-in action and the last one quits.
    application->actions().first()->trigger();
    application->actions().last()->trigger();
    EXPECT_EQ(chosen, (QList<StatusMenu::Action>{StatusMenu::Action::openSignIn, StatusMenu::Action::quit}));
}

} // namespace
} // namespace vrell
