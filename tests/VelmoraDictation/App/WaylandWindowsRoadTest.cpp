// The application's own windows on a Wayland desktop that has XWayland
// (run-in-headless-kwin with VRELL_HEADLESS_KWIN_XWAYLAND=1): the process
// starts as the application does, its platform chosen at start-up, and the
// recording indicator is really shown on the compositor while a dictation
// runs, yet the words still arrive in the field the user was typing in.
#include "FakeTranscriber.h"
#include "Platform/PlatformServices.h"
#include "UI/Indicator/IndicatorWindow.h"
#include "WaitForEvent.h"
#include "WaylandDictationRoad.h"

#include <QApplication>
#include <QWindow>

#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

IndicatorWindow *shownIndicator()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<IndicatorWindow *>(widget);
        if (window && window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed())
            return window;
    }
    return nullptr;
}

using WaylandWindowsRoad = WaylandDictationRoad;

TEST_F(WaylandWindowsRoad, TheIndicatorShownOnTheDesktopLeavesTheFieldItsFocus)
{
    ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    auto transcriber = std::make_shared<FakeTranscriber>();
    transcriber->result.text = QStringLiteral("past the indicator");
    auto &dictation = makeController(transcriber);
    TextFieldWindow field(QStringLiteral("Target"));
    ASSERT_TRUE(field.waitUntilFocused());
    ASSERT_TRUE(listen());

    press({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::recording(); }));
    ASSERT_TRUE(waitForEvent([] { return shownIndicator() != nullptr; }));
    const QPoint placed = shownIndicator()->pos();
    ASSERT_TRUE(speakTheSentence());
    // Still where the panel put it once the desktop has had it a while.
    const QPoint position = shownIndicator()->windowHandle()->position();
    EXPECT_EQ(position, placed) << position.x() << "," << position.y() << " instead of " << placed.x() << ","
                                << placed.y();
    release({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::idle(); }));

    EXPECT_TRUE(waitForEvent([&] {
        return focusedText(field.processIdentifier()) == QStringLiteral("past the indicator");
    })) << focusedText(field.processIdentifier()).value_or(QStringLiteral("(none)")).toStdString();
    EXPECT_FALSE(dictation.lastDeliveryNeedsCopy());
    EXPECT_FALSE(sawError);
}

} // namespace
} // namespace vrell::testing

// Starts as the application does: the platform for its windows is chosen
// before the application object exists, from the session alone.
int main(int argc, char *argv[])
{
    vrell::PlatformServices::chooseWindowPlatform();
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
