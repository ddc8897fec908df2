#include "FocusVisibility.h"
#include "OnboardingViewFixture.h"
#include "UI/Brand/KeyboardAccess.h"
#include "WaitForEvent.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>

using namespace vrell;
using namespace vrell::testing;
using Step = OnboardingView::Step;

namespace {

// Every step's controls show a focus ring in the light and the dark
// appearance.
TEST_F(OnboardingViewTest, EveryTabStopOfEveryStepShowsItsFocus)
{
    for (const Appearance &appearance : appearances()) {
        SCOPED_TRACE(appearance.name);
        const ScopedApplicationPalette palette(appearance.palette);
        const KeyboardAccess access;
        make();
        ASSERT_TRUE(showActive(*view));
        // Every step, the agents' one too where an earlier walk dismissed it.
        for (;;) {
            SCOPED_TRACE(OnboardingView::pageTitle(view->step()).toStdString());
            // The agents' page holds its controls while it reads the agents.
            static_cast<void>(vrell::testing::waitWithin([this] { return view->primaryButton()->isEnabled(); }, 20000));
            EXPECT_THAT(controlsWithoutVisibleFocus(*view), ::testing::IsEmpty());
            if (view->step() == Step::tryIt)
                break;
            pressToLeave();
        }
    }
}

// Return triggers the primary button on every step, wherever focus is in
// the step, from the first moment; in the try step's field it is a new line.
TEST_F(OnboardingViewTest, ReturnTriggersThePrimaryActionOnEveryStep)
{
    const KeyboardAccess access;
    showInWindow();
    while (view->step() != Step::tryIt) {
        SCOPED_TRACE(OnboardingView::headerTitle(view->step()).toStdString());
        ASSERT_TRUE(vrell::testing::waitWithin([this] { return primaryEnabled(); }, 20000));
        ASSERT_TRUE(focusInView());
        const Step before = view->step();
        pressKey(view->step() == Step::behavior ? Qt::Key_Enter : Qt::Key_Return);
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return view->step() != before; }, 20000));
    }
    ASSERT_TRUE(vrell::testing::waitWithin([this] { return view->scratchpad()->hasFocus(); }));
    pressKey(Qt::Key_Return);
    EXPECT_EQ(finishes, 0);
    EXPECT_EQ(view->scratchpad()->toPlainText(), QStringLiteral("\n"));
    pressKey(Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_FALSE(view->scratchpad()->hasFocus());
    // The control after the field may be a button, which Return presses.
    view->setFocus(Qt::OtherFocusReason);
    pressKey(Qt::Key_Return);
    EXPECT_EQ(finishes, 1);
}

// Return and Enter press the button that has focus, as a desktop's dialogs
// do: on "Back" they go back. The primary button keeps them only while no
// other button has focus, a check box's included.
TEST_F(OnboardingViewTest, ReturnPressesTheFocusedButtonRatherThanThePrimary)
{
    const KeyboardAccess access;
    showInWindow();
    const auto checkBox = [this]() -> QWidget * {
        for (QCheckBox *box : view->page()->findChildren<QCheckBox *>()) {
            if (box->isVisible() && box->isEnabled())
                return box;
        }
        return nullptr;
    };
    struct Case {
        const char *name;
        Step step;
        std::function<QWidget *()> control;
        Qt::Key key;
        Step after;
    };
    const std::vector<Case> cases{
        {"Return on Back", Step::microphone, [this] { return view->backButton(); }, Qt::Key_Return, Step::welcome},
        {"Return on the primary", Step::microphone, [this] { return view->primaryButton(); }, Qt::Key_Return,
         Step::accessibility},
        {"Enter on Back", Step::model, [this] { return view->backButton(); }, Qt::Key_Enter, Step::accessibility},
        {"Return on a check box", Step::behavior, checkBox, Qt::Key_Return, Step::integrations},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_NO_FATAL_FAILURE(walkTo(test.step));
        ASSERT_TRUE(vrell::testing::waitWithin([this] { return primaryEnabled(); }, 20000));
        QWidget *control = test.control();
        ASSERT_NE(control, nullptr);
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus());
        pressKey(test.key);
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return view->step() != test.step; }, 20000));
        EXPECT_EQ(OnboardingView::headerTitle(view->step()), OnboardingView::headerTitle(test.after));
        EXPECT_EQ(finishes, 0);
        // Walked again from the first step for the next case.
        while (view->step() != Step::welcome)
            back();
    }
}

// The same with the keys a person presses: Backtab from the step to "Back",
// then Return, goes back.
TEST_F(OnboardingViewTest, ReturnOnBackReachedByBacktabGoesBack)
{
    const KeyboardAccess access;
    showInWindow();
    ASSERT_NO_FATAL_FAILURE(walkTo(Step::model));
    ASSERT_TRUE(vrell::testing::waitWithin([this] { return primaryEnabled(); }, 20000));
    ASSERT_TRUE(focusInView());
    for (int tabs = 0; tabs < 40 && !view->backButton()->hasFocus(); ++tabs)
        pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(view->backButton()->hasFocus());
    pressKey(Qt::Key_Return);
    EXPECT_EQ(view->step(), Step::accessibility);
    EXPECT_EQ(finishes, 0);
}

// A control that hides or disables itself keeps the focus in the step
// rather than handing it to the window's next control: the primary button
// while it asks for the microphone, which has it back once it can act, and
// "Back" where there is no step before.
TEST_F(OnboardingViewTest, FocusStaysInTheStepWhenItsControlHidesOrDisablesItself)
{
    const KeyboardAccess access;
    desktop.microphone = PermissionStatus::NotDetermined;
    desktop.microphoneAfterRequest = PermissionStatus::Granted;
    QPushButton &signOut = showInWindow();
    pressKey(Qt::Key_Return);
    ASSERT_EQ(view->step(), Step::microphone);
    view->primaryButton()->setFocus(Qt::TabFocusReason);
    pressKey(Qt::Key_Space);
    EXPECT_EQ(primaryTitle(), QStringLiteral("Requesting access…"));
    EXPECT_FALSE(signOut.hasFocus());
    EXPECT_TRUE(focusInView());
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return primaryTitle() == QStringLiteral("Continue"); }, 5000));
    EXPECT_TRUE(view->primaryButton()->hasFocus());

    view->backButton()->setFocus(Qt::TabFocusReason);
    pressKey(Qt::Key_Space);
    ASSERT_EQ(view->step(), Step::welcome);
    EXPECT_FALSE(signOut.hasFocus());
    EXPECT_TRUE(focusInView());
    pressKey(Qt::Key_Return);
    EXPECT_EQ(view->step(), Step::microphone);
}

// Tab goes through the page's controls as they are laid out, then "Back"
// and the primary button.
TEST_F(OnboardingViewTest, TabVisitsThePageBeforeTheFooter)
{
    const KeyboardAccess access;
    showInWindow();
    for (const Step step : {Step::welcome, Step::behavior}) {
        SCOPED_TRACE(OnboardingView::headerTitle(step).toStdString());
        walkTo(step);
        view->setFocus(Qt::OtherFocusReason);
        QList<QWidget *> visited;
        while (visited.size() < 40) {
            pressKey(Qt::Key_Tab);
            QWidget *focused = QApplication::focusWidget();
            if (!focused || !view->isAncestorOf(focused) || visited.contains(focused))
                break;
            visited.append(focused);
        }
        ASSERT_GE(visited.size(), 2);
        EXPECT_EQ(visited.last(), view->primaryButton());
        const qsizetype footer = step == Step::welcome ? 1 : 2;
        if (step != Step::welcome) {
            EXPECT_EQ(visited[visited.size() - 2], view->backButton());
        }
        for (qsizetype index = 0; index < visited.size() - footer; ++index) {
            EXPECT_TRUE(view->page()->isAncestorOf(visited[index])) << controlName(*visited[index]).toStdString();
        }
        // In the order they are laid out, top to bottom.
        for (qsizetype index = 1; index < visited.size() - footer; ++index) {
            EXPECT_LE(visited[index - 1]->mapTo(view.get(), visited[index - 1]->rect().center()).y(),
                      visited[index]->mapTo(view.get(), visited[index]->rect().center()).y() + 4)
                << controlName(*visited[index]).toStdString();
        }
    }
}

} // namespace
