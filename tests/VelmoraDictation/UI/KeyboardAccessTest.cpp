#include "UI/Brand/KeyboardAccess.h"
#include "FocusVisibility.h"
#include "UI/Brand/DefaultButton.h"
#include "UI/Brand/DestructiveConfirmation.h"
#include "UI/Brand/FocusIndicator.h"
#include "UI/Brand/FocusRing.h"
#include "UI/Brand/SegmentedControl.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/MeetingNotes/MeetingDetailView.h"
#include "UI/Settings/HistorySettings.h"
#include "UI/Windows/AgentIntegrationsPage.h"
#include "WaitForEvent.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace vrell::testing {
namespace {

// A row that draws only its own background, as the sidebar's rows do.
class CustomRow final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    QSize sizeHint() const override { return {160, 32}; }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), palette().window()); }
};

TEST(BrandKeyboardAccess, TheRingGoesAroundTheFocusedControlInBothAppearances)
{
    for (const Appearance &appearance : appearances()) {
        SCOPED_TRACE(appearance.name);
        const ScopedApplicationPalette palette(appearance.palette);
        const KeyboardAccess access;
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *row = new CustomRow(&window);
        row->setFocusPolicy(Qt::StrongFocus);
        column->addWidget(row);
        auto *field = new QLineEdit(&window);
        column->addWidget(field);
        window.resize(240, 120);
        ASSERT_TRUE(showActive(window));

        EXPECT_THAT(controlsWithoutVisibleFocus(window), ::testing::IsEmpty());
        row->setFocus(Qt::TabFocusReason);
        FocusRing *ring = access.focusIndicator().ring();
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(ring->target(), row);
        EXPECT_EQ(ring->geometry(),
                  row->geometry().adjusted(-FocusRing::reach, -FocusRing::reach, FocusRing::reach, FocusRing::reach));
        // It moves with its control and goes when focus leaves the window.
        column->setContentsMargins(30, 30, 30, 30);
        ASSERT_TRUE(vrell::testing::waitWithin([&] {
            return ring->geometry()
                == row->geometry().adjusted(-FocusRing::reach, -FocusRing::reach, FocusRing::reach, FocusRing::reach);
        }));
        row->clearFocus();
        EXPECT_EQ(access.focusIndicator().ring(), nullptr);
        // Nor does the old ring come back when its control moves again.
        column->setContentsMargins(10, 10, 10, 10);
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return row->x() == 10; }));
        for (const FocusRing *left : window.findChildren<FocusRing *>())
            EXPECT_FALSE(left->isVisible());
    }
}

// The ring stands apart from its control and reads against the control's
// own fill: the brand's prominent buttons and chosen segments are filled
// with the accent or the tint, which the ring must not be.
TEST(BrandKeyboardAccess, TheRingReadsAgainstFilledControlsInBothAppearances)
{
    for (const Appearance &appearance : appearances()) {
        SCOPED_TRACE(appearance.name);
        const ScopedApplicationPalette palette(appearance.palette);
        const KeyboardAccess access;
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(16, 16, 16, 16);
        auto *prominent = new QPushButton(QStringLiteral("Continue with Velmora"), &window);
        VelmoraBrand::makeProminent(*prominent, VelmoraBrand::accent());
        column->addWidget(prominent);
        auto *choice = new SegmentedControl(&window);
        for (const char *title : {"Off", "Light", "Standard"})
            choice->addSegment(QString::fromLatin1(title));
        choice->setCurrentIndex(2);
        column->addWidget(choice);
        window.resize(300, 120);
        ASSERT_TRUE(showActive(window));

        EXPECT_THAT(controlsWithoutVisibleFocus(window), ::testing::IsEmpty());
        prominent->setFocus(Qt::TabFocusReason);
        ASSERT_NE(access.focusIndicator().ring(), nullptr);
        // A gap of the window's own colour between control and ring.
        const QImage drawn = window.grab().toImage();
        const QPoint gap = prominent->geometry().topLeft() + QPoint(prominent->width() / 2, -1);
        EXPECT_EQ(drawn.pixelColor(gap), window.palette().color(QPalette::Window));
    }
}

// The ring shows only while the keyboard leads, as desktop toolkits have
// it: not where focus lands as a window opens, nor on a clicked control,
// but after a Tab until the next click.
TEST(BrandKeyboardAccess, TheRingShowsForKeyboardFocusOnly)
{
    const KeyboardAccess access;
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *first = new QPushButton(QStringLiteral("First"), &window);
    auto *field = new QLineEdit(&window);
    auto *last = new QPushButton(QStringLiteral("Last"), &window);
    for (QWidget *control : std::initializer_list<QWidget *>{first, field, last})
        column->addWidget(control);
    ASSERT_TRUE(showActive(window));
    first->setFocus(Qt::ActiveWindowFocusReason);
    ASSERT_TRUE(first->hasFocus());
    EXPECT_EQ(access.focusIndicator().ring(), nullptr) << "where focus lands as the window opens";

    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_TRUE(field->hasFocus());
    ASSERT_NE(access.focusIndicator().ring(), nullptr);
    EXPECT_EQ(access.focusIndicator().ring()->target(), field);

    QTest::mouseClick(last, Qt::LeftButton);
    EXPECT_EQ(access.focusIndicator().ring(), nullptr) << "after a click";
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(field->hasFocus());
    EXPECT_EQ(access.focusIndicator().ring(), nullptr) << "on a clicked field";
    QTest::keyClicks(field, QStringLiteral("typed"));
    EXPECT_EQ(access.focusIndicator().ring(), nullptr) << "while typing";

    QTest::keyClick(field, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(first->hasFocus());
    ASSERT_NE(access.focusIndicator().ring(), nullptr);
    EXPECT_EQ(access.focusIndicator().ring()->target(), first);
}

// A page's scroller is no Tab stop: focus goes from the control before it
// to the first control on the page, never to the page as a whole.
TEST(BrandKeyboardAccess, NoScrollAreaTakesFocus)
{
    const KeyboardAccess access;
    QWidget window;
    auto *outer = new QVBoxLayout(&window);
    auto *before = new QPushButton(QStringLiteral("Before"), &window);
    outer->addWidget(before);
    auto *scroll = new QScrollArea(&window);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    auto *onPage = new QPushButton(QStringLiteral("On the page"), content);
    column->addWidget(onPage);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    auto *list = new QPlainTextEdit(&window);
    outer->addWidget(list);
    ASSERT_TRUE(showActive(window));

    EXPECT_FALSE(tabStops(window).contains(scroll));
    EXPECT_TRUE(tabStops(window).contains(list)) << "a field that scrolls keeps its focus";
    before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_TRUE(onPage->hasFocus());
}

// A box that hands its focus to the field inside it is ringed whole, and a
// control in a scroll area is ringed in the area's viewport, where
// scrolling moves the ring with it.
TEST(BrandKeyboardAccess, TheRingSurroundsAFocusProxyAndScrollsWithItsControl)
{
    const KeyboardAccess access;
    QWidget window;
    auto *outer = new QVBoxLayout(&window);
    auto *scroll = new QScrollArea(&window);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    auto *box = new QFrame(content);
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(12, 6, 12, 6);
    auto *field = new QLineEdit(box);
    boxRow->addWidget(field);
    box->setFocusProxy(field);
    column->addWidget(box);
    column->addSpacing(600);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    window.resize(300, 200);
    ASSERT_TRUE(showActive(window));

    // As a Tab into the box gives it focus.
    field->clearFocus();
    field->setFocus(Qt::TabFocusReason);
    FocusRing *ring = access.focusIndicator().ring();
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->target(), box);
    EXPECT_EQ(ring->parentWidget(), scroll->viewport());
    const QPoint before = ring->pos();
    scroll->verticalScrollBar()->setValue(5);
    EXPECT_EQ(ring->pos(), before - QPoint(0, 5));
}

// Ctrl+Tab and Ctrl+Shift+Tab leave every kind of multi-line field; Tab
// itself still types.
TEST(BrandKeyboardAccess, CtrlTabLeavesMultiLineFields)
{
    const KeyboardAccess access;
    for (const bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "plain text" : "rich text");
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *before = new QPushButton(QStringLiteral("Before"), &window);
        column->addWidget(before);
        QWidget *field = plain ? static_cast<QWidget *>(new QPlainTextEdit(&window)) : new QTextEdit(&window);
        column->addWidget(field);
        auto *after = new QPushButton(QStringLiteral("After"), &window);
        column->addWidget(after);
        ASSERT_TRUE(showActive(window));

        field->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(field, Qt::Key_Tab);
        EXPECT_TRUE(field->hasFocus());
        QTest::keyClick(field, Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_TRUE(after->hasFocus());
        field->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(field, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(before->hasFocus());
        const QString typed = plain ? static_cast<QPlainTextEdit *>(field)->toPlainText()
                                    : static_cast<QTextEdit *>(field)->toPlainText();
        EXPECT_EQ(typed, QStringLiteral("\t"));
    }
}

// A control that a key gives focus to is scrolled into view, whether the
// key was pressed in the scroller or outside it: Ctrl+Tab out of a
// multi-line field, Shift+Tab from a control below the scroller.
TEST(BrandKeyboardAccess, FocusMovedByAKeyIsScrolledIntoView)
{
    const KeyboardAccess access;
    for (const bool fromField : {true, false}) {
        SCOPED_TRACE(fromField ? "Ctrl+Tab out of the field" : "Shift+Tab from below");
        QWidget window;
        auto *outer = new QVBoxLayout(&window);
        auto *scroll = new QScrollArea(&window);
        scroll->setWidgetResizable(true);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        auto *field = new QPlainTextEdit(content);
        field->setFixedHeight(120);
        column->addWidget(field);
        column->addSpacing(700);
        auto *clear = new QPushButton(QStringLiteral("Clear"), content);
        column->addWidget(clear);
        scroll->setWidget(content);
        outer->addWidget(scroll);
        auto *below = new QPushButton(QStringLiteral("Below"), &window);
        outer->addWidget(below);
        window.resize(320, 260);
        ASSERT_TRUE(showActive(window));
        const auto clearShown = [&] {
            const QRect placed(clear->mapTo(scroll->viewport(), QPoint(0, 0)), clear->size());
            return scroll->viewport()->rect().contains(placed);
        };
        ASSERT_FALSE(clearShown());

        if (fromField) {
            field->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(field, Qt::Key_Tab, Qt::ControlModifier);
        } else {
            below->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(below, Qt::Key_Backtab, Qt::ShiftModifier);
        }
        ASSERT_TRUE(clear->hasFocus());
        EXPECT_TRUE(clearShown());
    }
}

// An exclusive group, kept by a group object or by its buttons, is one Tab
// stop on its checked button; the arrows choose among it.
TEST(BrandKeyboardAccess, AnExclusiveGroupIsOneTabStopOnItsCheckedButton)
{
    const KeyboardAccess access;
    for (const bool grouped : {true, false}) {
        SCOPED_TRACE(grouped ? "button group" : "auto-exclusive buttons");
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        auto *before = new QPushButton(QStringLiteral("Before"), &window);
        row->addWidget(before);
        auto *group = new QButtonGroup(&window);
        QList<QPushButton *> segments;
        for (const char *title : {"Off", "Light", "Full"}) {
            auto *segment = new QPushButton(QString::fromLatin1(title), &window);
            segment->setCheckable(true);
            if (grouped)
                group->addButton(segment);
            else
                segment->setAutoExclusive(true);
            row->addWidget(segment);
            segments.append(segment);
        }
        segments[1]->setChecked(true);
        auto *after = new QPushButton(QStringLiteral("After"), &window);
        row->addWidget(after);
        ASSERT_TRUE(showActive(window));

        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        EXPECT_TRUE(segments[1]->hasFocus());
        QTest::keyClick(segments[1], Qt::Key_Tab);
        EXPECT_TRUE(after->hasFocus());
        QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(segments[1]->hasFocus());

        QTest::keyClick(segments[1], Qt::Key_Right);
        EXPECT_TRUE(segments[2]->isChecked());
        EXPECT_TRUE(segments[2]->hasFocus());
        QTest::keyClick(segments[2], Qt::Key_Right);
        EXPECT_TRUE(segments[2]->hasFocus());
        QTest::keyClick(segments[2], Qt::Key_Left);
        QTest::keyClick(segments[1], Qt::Key_Left);
        EXPECT_TRUE(segments[0]->isChecked());
        // The Tab stop follows the choice.
        QTest::keyClick(segments[0], Qt::Key_Tab);
        QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(segments[0]->hasFocus());
    }
}

// A window whose default is "Primary", among other buttons in the Tab order
// "First", "Second", "Hiding" and "Last"; it notes the button last pressed.
class DefaultButtonWindow final : public QWidget {
public:
    DefaultButtonWindow()
    {
        auto *column = new QVBoxLayout(this);
        for (const char *name : {"First", "Second", "Hiding", "Last", "Primary"}) {
            auto *button = new QPushButton(QString::fromLatin1(name), this);
            column->addWidget(button);
            connect(button, &QPushButton::clicked, this, [this, button] { pressed = button->text(); });
        }
        makeDefaultButton(*this, *button("Primary"));
    }

    QPushButton *button(const char *name) const
    {
        for (QPushButton *button : findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String(name))
                return button;
        }
        return nullptr;
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : this, key, modifiers);
    }

    QString pressed;
};

// A way the focus comes to a button of a DefaultButtonWindow, and the
// button Return then presses (none where empty).
struct FocusMove {
    const char *name;
    std::function<void(DefaultButtonWindow &)> moveFocus;
    QString pressed;
};

// Return and Enter press the button the user moved to, by a key or a click,
// and the default wherever Qt put the focus on its own or the program moved
// it: as the window opens, from a button that hid or was disabled, or on a
// window shown again.
TEST(BrandDefaultButton, ReturnPressesTheButtonTheUserMovedTo)
{
    const std::vector<FocusMove> cases{
        {"the first focus as the window opens", [](DefaultButtonWindow &) {}, QStringLiteral("Primary")},
        {"Tab", [](DefaultButtonWindow &window) { window.press(Qt::Key_Tab); }, QStringLiteral("Second")},
        {"Backtab",
         [](DefaultButtonWindow &window) {
             window.press(Qt::Key_Tab);
             window.press(Qt::Key_Tab);
             window.press(Qt::Key_Backtab, Qt::ShiftModifier);
         },
         QStringLiteral("Second")},
        {"an arrow", [](DefaultButtonWindow &window) { window.press(Qt::Key_Down); }, QStringLiteral("Second")},
        {"a click",
         [](DefaultButtonWindow &window) {
             QTest::mouseClick(window.button("Last"), Qt::LeftButton);
             window.pressed.clear();
         },
         QStringLiteral("Last")},
        {"a button that hid",
         [](DefaultButtonWindow &window) {
             window.button("Hiding")->setFocus(Qt::TabFocusReason);
             window.button("Hiding")->hide();
         },
         QStringLiteral("Primary")},
        {"a button disabled",
         [](DefaultButtonWindow &window) {
             window.button("Hiding")->setFocus(Qt::TabFocusReason);
             window.button("Hiding")->setEnabled(false);
         },
         QStringLiteral("Primary")},
        {"the program",
         [](DefaultButtonWindow &window) {
             window.press(Qt::Key_Tab);
             window.button("Last")->setFocus(Qt::OtherFocusReason);
         },
         QStringLiteral("Primary")},
        {"back from another window",
         [](DefaultButtonWindow &window) {
             window.press(Qt::Key_Tab);
             QWidget other;
             ASSERT_TRUE(showActive(other));
             ASSERT_TRUE(showActive(window));
         },
         QStringLiteral("Second")},
        {"the window shown again",
         [](DefaultButtonWindow &window) {
             window.press(Qt::Key_Tab);
             window.hide();
             ASSERT_TRUE(showActive(window));
         },
         QStringLiteral("Primary")},
    };
    const KeyboardAccess access;
    for (const FocusMove &test : cases) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(std::string(test.name) + (key == Qt::Key_Return ? ", Return" : ", Enter"));
            DefaultButtonWindow window;
            ASSERT_TRUE(showActive(window));
            ASSERT_TRUE(window.button("First")->hasFocus());
            test.moveFocus(window);
            ASSERT_TRUE(window.pressed.isEmpty());
            window.press(key);
            EXPECT_EQ(window.pressed, test.pressed);
        }
    }
}

// While the default cannot act (disabled or hidden), Return presses the
// button that has the focus, however it came there, a window's only control
// too; but not one Qt just handed the focus on to from a button that hid or
// was disabled.
TEST(BrandDefaultButton, WhileTheDefaultCannotActReturnPressesTheFocusedButton)
{
    const std::vector<FocusMove> cases{
        {"the first focus as the window opens", [](DefaultButtonWindow &) {}, QStringLiteral("First")},
        {"Tab", [](DefaultButtonWindow &window) { window.press(Qt::Key_Tab); }, QStringLiteral("Second")},
        {"the program", [](DefaultButtonWindow &window) { window.button("Last")->setFocus(Qt::OtherFocusReason); },
         QStringLiteral("Last")},
        {"the only control, after a Tab",
         [](DefaultButtonWindow &window) {
             for (const char *other : {"Second", "Hiding", "Last"})
                 window.button(other)->setEnabled(false);
             window.press(Qt::Key_Tab);
             ASSERT_TRUE(window.button("First")->hasFocus());
         },
         QStringLiteral("First")},
        {"a button that hid",
         [](DefaultButtonWindow &window) {
             window.button("Hiding")->setFocus(Qt::TabFocusReason);
             window.button("Hiding")->hide();
         },
         QString()},
        {"a button disabled",
         [](DefaultButtonWindow &window) {
             window.button("Hiding")->setFocus(Qt::TabFocusReason);
             window.button("Hiding")->setEnabled(false);
         },
         QString()},
    };
    const std::vector<std::pair<const char *, std::function<void(QPushButton &)>>> unable{
        {"disabled", [](QPushButton &primary) { primary.setEnabled(false); }},
        {"hidden", [](QPushButton &primary) { primary.hide(); }},
    };
    const KeyboardAccess access;
    for (const auto &[how, disable] : unable) {
        for (const FocusMove &test : cases) {
            SCOPED_TRACE(std::string("the default ") + how + ", " + test.name);
            DefaultButtonWindow window;
            disable(*window.button("Primary"));
            ASSERT_TRUE(showActive(window));
            ASSERT_TRUE(window.button("First")->hasFocus());
            test.moveFocus(window);
            ASSERT_TRUE(window.pressed.isEmpty());
            window.press(Qt::Key_Return);
            EXPECT_EQ(window.pressed, test.pressed) << "pressed: " << window.pressed.toStdString();
        }
    }
}

struct Confirmation {
    const char *name;
    std::function<DestructiveConfirmation *(QWidget *)> make;
    QString action;
};

// Every confirmation of an action that cannot be undone.
QList<Confirmation> destructiveConfirmations()
{
    return {
        {"clear all history", &HistorySettings::makeClearConfirmation, QStringLiteral("Clear history")},
        {"remove an agent integration",
         [](QWidget *parent) { return AgentIntegrationsPage::makeRemovalConfirmation(AgentPlatform::codex, parent); },
         QStringLiteral("Remove from Codex")},
        {"delete a meeting", &MeetingDetailView::makeDeleteConfirmation,
         QStringLiteral("Delete meeting and recording")},
    };
}

// Each shows the brand's glyph rather than the style's warning sign and
// fills its action's button in the brand's destructive red, in the light
// and the dark appearance; Cancel stays a plain button.
TEST(BrandDestructiveConfirmations, MarkTheirActionInTheBrandsDestructiveRed)
{
    for (const Appearance &appearance : appearances()) {
        SCOPED_TRACE(appearance.name);
        const ScopedApplicationPalette palette(appearance.palette);
        QWidget window;
        for (const Confirmation &confirmation : destructiveConfirmations()) {
            SCOPED_TRACE(confirmation.name);
            const std::unique_ptr<DestructiveConfirmation> box(confirmation.make(&window));
            EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
            EXPECT_FALSE(box->iconPixmap().isNull());
            EXPECT_EQ(dominantColour(box->actionButton()->grab().toImage()).name(), VelmoraBrand::destructive().name());
            EXPECT_NE(dominantColour(box->cancelButton()->grab().toImage()).name(), VelmoraBrand::destructive().name());
        }
    }
}

// Every one keeps Cancel as its default and escape button: neither a stray
// Return nor Escape performs the action.
TEST(BrandDestructiveConfirmations, ReturnAndEscapeCancelEveryOne)
{
    const QList<Confirmation> cases = destructiveConfirmations();
    QWidget window;
    window.resize(400, 300);
    ASSERT_TRUE(showActive(window));
    for (const Confirmation &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            const std::unique_ptr<DestructiveConfirmation> box(testCase.make(&window));
            EXPECT_EQ(box->actionButton()->text(), testCase.action);
            EXPECT_EQ(box->defaultButton(), box->cancelButton());
            EXPECT_EQ(box->escapeButton(), box->cancelButton());
            QSignalSpy finished(box.get(), &QMessageBox::finished);
            box->open();
            ASSERT_TRUE(vrell::testing::waitWithin(
                [&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == box.get(); }));
            QWidget *focused = QApplication::focusWidget();
            EXPECT_NE(focused, box->actionButton());
            QTest::keyClick(focused, key);
            ASSERT_TRUE(finished.count() == 1 || finished.wait());
            EXPECT_FALSE(box->confirmed());
            EXPECT_EQ(box->clickedButton(), box->cancelButton());
        }
    }
}

// The action is pressed only where the user moved to it: Tab from Cancel to
// the action, then Return, performs it.
TEST(BrandDestructiveConfirmations, ReturnOnATabbedActionPerformsIt)
{
    const KeyboardAccess access;
    QWidget window;
    window.resize(400, 300);
    ASSERT_TRUE(showActive(window));
    for (const Confirmation &testCase : destructiveConfirmations()) {
        SCOPED_TRACE(testCase.name);
        const std::unique_ptr<DestructiveConfirmation> box(testCase.make(&window));
        QSignalSpy finished(box.get(), &QMessageBox::finished);
        box->open();
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return box->cancelButton()->hasFocus(); }));
        for (int tabs = 0; tabs < 4 && !box->actionButton()->hasFocus(); ++tabs)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(box->actionButton()->hasFocus());
        QTest::keyClick(box->actionButton(), Qt::Key_Return);
        ASSERT_TRUE(finished.count() == 1 || finished.wait());
        EXPECT_TRUE(box->confirmed());
    }
}

} // namespace
} // namespace vrell::testing
