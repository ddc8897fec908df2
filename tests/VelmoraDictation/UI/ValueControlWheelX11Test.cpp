#include "FakeMeetingPreferencesCoordinator.h"
#include "SettingsFixture.h"
#include "UI/Brand/KeyboardAccess.h"
#include "UI/Settings/DictationSettings.h"
#include "UI/Settings/GeneralSettings.h"
#include "UI/Settings/MeetingSettingsView.h"
#include "WaitForEvent.h"
#include "Xdotool.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

namespace vrell::testing {
namespace {

// X's button for one notch of the wheel towards the user.
constexpr int wheelDown = 5;

// The panes whose pages scroll, each made as the settings window and the
// meeting notes page make them.
enum class Pane { meetingPreferences, general, dictation };

// What a value control shows: a spin box's text, a combo box's entry, a
// slider's position.
std::string shownValue(const QWidget &control)
{
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(&control))
        return spin->text().toStdString();
    if (const auto *combo = qobject_cast<const QComboBox *>(&control))
        return combo->currentText().toStdString();
    return std::to_string(qobject_cast<const QAbstractSlider *>(&control)->value());
}

// Whether one notch of the wheel towards the user would change what
// `control` shows, were it to take the notch.
bool canStepDown(const QWidget &control)
{
    if (const auto *spin = qobject_cast<const QSpinBox *>(&control))
        return spin->value() > spin->minimum();
    if (const auto *combo = qobject_cast<const QComboBox *>(&control))
        return combo->currentIndex() + 1 < combo->count();
    const auto *slider = qobject_cast<const QAbstractSlider *>(&control);
    return slider && slider->value() > slider->minimum();
}

// The shown value controls of `pane`, found by their kind, so that a
// control added to the pane is held to the rule too.
QList<QWidget *> valueControls(const QWidget &pane)
{
    QList<QWidget *> controls;
    for (QWidget *widget : pane.findChildren<QWidget *>()) {
        const bool valueControl = qobject_cast<QAbstractSpinBox *>(widget) || qobject_cast<QComboBox *>(widget)
            || (qobject_cast<QAbstractSlider *>(widget) && !qobject_cast<QScrollBar *>(widget));
        if (valueControl && widget->isVisibleTo(&pane))
            controls.append(widget);
    }
    return controls;
}

// The page scroller around `control`.
QScrollArea *scrollerAround(const QWidget &control)
{
    for (QWidget *parent = control.parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto *scroller = qobject_cast<QScrollArea *>(parent))
            return scroller;
    }
    return nullptr;
}

// Scrolls the page until `control` is shown near the bottom of its
// scroller, so that the page can go on under it.
void scrollIntoViewFromBelow(QScrollArea &scroller, const QWidget &control)
{
    const int bottom = control.mapTo(scroller.widget(), QPoint(0, control.height())).y();
    scroller.verticalScrollBar()->setValue(bottom + 8 - scroller.viewport()->height());
}

// Moves the pointer over the middle of `control` and turns the wheel one
// notch there, through XTest as a mouse does.
void turnWheelOver(const QWidget &control, int button)
{
    const QPoint middle = control.mapToGlobal(control.rect().center());
    const QWidget *under = QApplication::widgetAt(middle);
    ASSERT_TRUE(under == &control || control.isAncestorOf(under)) << "the control is not shown under the pointer";
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(middle.x()),
             QString::number(middle.y()), QStringLiteral("click"), QString::number(button)});
}

// The Tab stop before `control`, outside it.
QWidget *previousTabStop(QWidget &control)
{
    for (QWidget *widget = control.previousInFocusChain(); widget != &control;
         widget = widget->previousInFocusChain()) {
        if ((widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->isVisible() && widget->isEnabled()
            && !widget->focusProxy() && !control.isAncestorOf(widget))
            return widget;
    }
    return nullptr;
}

// Moves the focus to `control` as the user does: Tab from the stop before it.
void tabInto(QWidget &control)
{
    QWidget *before = previousTabStop(control);
    ASSERT_NE(before, nullptr);
    before->setFocus();
    ASSERT_TRUE(waitWithin([&] { return before->hasFocus(); }));
    xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    ASSERT_TRUE(waitWithin([&] { return control.hasFocus(); }));
}

// Moves the focus to `control` as the user does: a click on its leading
// part, away from a spin box's arrows; a combo box's list that opens is
// closed with Escape.
void clickInto(QWidget &control)
{
    const QPoint leading = control.mapToGlobal(QPoint(control.width() / 4, control.height() / 2));
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(leading.x()),
             QString::number(leading.y()), QStringLiteral("click"), QStringLiteral("1")});
    if (qobject_cast<QComboBox *>(&control)) {
        ASSERT_TRUE(waitWithin([] { return QApplication::activePopupWidget() != nullptr; }));
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        ASSERT_TRUE(waitWithin([] { return QApplication::activePopupWidget() == nullptr; }));
    }
    ASSERT_TRUE(waitWithin([&] { return control.hasFocus(); }));
}

class ValueControlWheelTest : public SettingsFixture {
protected:
    ValueControlWheelTest()
    {
        settings.setMeetingNotesEnabled(true);
        settings.setMeetingKeepRecordings(true);
        desktop.devices = {{1, QStringLiteral("desk"), QStringLiteral("Desk microphone")},
                           {2, QStringLiteral("headset"), QStringLiteral("Headset")}};
    }

    // `pane` in a window of its own, active, short enough that its page
    // scrolls.
    QWidget &show(Pane pane)
    {
        switch (pane) {
        case Pane::meetingPreferences:
            m_window = std::make_unique<MeetingSettingsView>(
                coordinator, settings,
                MeetingSettingsView::Services{.hotkeyName = [](const Hotkey &) { return QStringLiteral("⌃⌘M"); },
                                              .chooseReferences = {}});
            break;
        case Pane::general:
            m_window = std::make_unique<GeneralSettings>(dictation, desktop);
            break;
        case Pane::dictation:
            m_window = std::make_unique<DictationSettings>(dictation, desktop);
            break;
        }
        m_window->resize(720, 320);
        m_window->show();
        m_window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_window.get(), scaledMilliseconds(5000)));
        return *m_window;
    }

    // Made before any window, as the application does.
    const KeyboardAccess access;
    FakeMeetingPreferencesCoordinator coordinator{settings};

private:
    std::unique_ptr<QWidget> m_window;
};

TEST_F(ValueControlWheelTest, TheWheelOverAControlTheUserDidNotFocusScrollsThePageAndStoresNothing)
{
    const std::pair<const char *, Pane> panes[] = {
        {"meeting preferences", Pane::meetingPreferences},
        {"general settings", Pane::general},
        {"dictation settings", Pane::dictation},
    };
    for (const auto &[name, pane] : panes) {
        SCOPED_TRACE(name);
        QWidget &window = show(pane);
        const QList<QWidget *> controls = valueControls(window);
        ASSERT_FALSE(controls.isEmpty());
        for (QWidget *control : controls) {
            SCOPED_TRACE(control->accessibleName().isEmpty() ? control->objectName().toStdString()
                                                             : control->accessibleName().toStdString());
            QScrollArea *scroller = scrollerAround(*control);
            ASSERT_NE(scroller, nullptr);
            scrollIntoViewFromBelow(*scroller, *control);
            const QScrollBar *bar = scroller->verticalScrollBar();
            ASSERT_LT(bar->value(), bar->maximum()) << "the page cannot scroll on under the control";
            ASSERT_TRUE(canStepDown(*control)) << "the control could not show the wheel's step";
            const QWidget *focused = QApplication::focusWidget();
            const std::string shown = shownValue(*control);
            const int scrolled = bar->value();
            const QSignalSpy stored(&settings, &SettingsStore::changed);

            turnWheelOver(*control, wheelDown);

            EXPECT_TRUE(waitWithin([&] { return bar->value() > scrolled; })) << "the page did not scroll";
            EXPECT_EQ(shownValue(*control), shown);
            EXPECT_EQ(QApplication::focusWidget(), focused);
            EXPECT_EQ(stored.count(), 0) << "stored " << stored.value(0).value(0).toString().toStdString();
        }
    }
}

TEST_F(ValueControlWheelTest, TheWheelStepsAControlTheUserMovedToAndStoresItsValue)
{
    struct Case {
        const char *name;
        Pane pane;
        std::function<QWidget *(QWidget &)> control;
        std::function<QString(const SettingsStore &)> stored;
        // What the store holds at first, then after each way of focusing
        // the control and turning the wheel one notch.
        QStringList values;
    };
    const Case cases[] = {
        {"Delete audio after",
         Pane::meetingPreferences,
         [](QWidget &pane) { return static_cast<MeetingSettingsView &>(pane).retentionStepper(); },
         [](const SettingsStore &store) { return QString::number(store.meetingRetentionDays()); },
         {"30", "29", "28"}},
        {"Language",
         Pane::meetingPreferences,
         [](QWidget &pane) { return static_cast<MeetingSettingsView &>(pane).languagePicker(); },
         [](const SettingsStore &store) { return store.meetingSummaryLanguage().value_or(QStringLiteral("none")); },
         {"none", "en", "es"}},
        {"Keep the most recent",
         Pane::general,
         [](QWidget &pane) { return pane.findChild<QComboBox *>(QStringLiteral("historyLimit")); },
         [](const SettingsStore &store) { return QString::number(store.historyLimit()); },
         {"100", "250", "500"}},
    };
    const std::pair<const char *, std::function<void(QWidget &)>> ways[] = {
        {"by Tab", &tabInto},
        {"by a click", &clickInto},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(row.stored(settings), row.values.first());
        for (qsizetype step = 1; step < row.values.size(); ++step) {
            const auto &[way, focus] = ways[step - 1];
            SCOPED_TRACE(way);
            QWidget &window = show(row.pane);
            QWidget *control = row.control(window);
            QScrollArea *scroller = scrollerAround(*control);
            scrollIntoViewFromBelow(*scroller, *control);
            focus(*control);
            ASSERT_TRUE(control->hasFocus());
            const std::string shown = shownValue(*control);
            const int scrolled = scroller->verticalScrollBar()->value();

            turnWheelOver(*control, wheelDown);

            EXPECT_TRUE(waitWithin([&] { return row.stored(settings) == row.values.at(step); }))
                << row.stored(settings).toStdString();
            EXPECT_NE(shownValue(*control), shown);
            EXPECT_EQ(scroller->verticalScrollBar()->value(), scrolled);
        }
    }
}

} // namespace
} // namespace vrell::testing
