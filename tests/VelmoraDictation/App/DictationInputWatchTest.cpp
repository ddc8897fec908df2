// The session input watch on a private X11 display: what the user does
// elsewhere is reported, our own synthetic keys are recognised.
#include "Clock.h"
#include "Hotkey/Hotkey.h"
#include "Platform/Linux/X11InputWatch.h"
#include "Platform/Linux/X11KeyEventPoster.h"
#include "Platform/Linux/X11Workspace.h"
#include "Platform/SyntheticEventLedger.h"
#include "WaitForEvent.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vrell {
namespace {

using namespace std::chrono_literals;

class DictationInputWatch : public ::testing::Test {
public:
    void SetUp() override
    {
        watch.start([this](const WatchedInput &input) { seen.append(input); });
    }

    bool waitFor(qsizetype count)
    {
        return vrell::testing::waitWithin([&] { return seen.size() >= count; });
    }

    SystemClock clock;
    SyntheticEventLedger ledger;
    X11Workspace workspace;
    X11KeyEventPoster poster{ledger, clock};
    X11InputWatch watch{ledger, clock, workspace};
    QList<WatchedInput> seen;
};

TEST_F(DictationInputWatch, ReportsKeysWithTheirModifiersAndClicks)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+space")}), 0);
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")}), 0);
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(seen[0].kind, WatchedInput::Kind::KeyDown);
    EXPECT_EQ(seen[0].keyCode, KeyCode::Space);
    EXPECT_EQ(seen[0].flags, ModifierFlag::Control);
    EXPECT_FALSE(seen[0].isOwnSynthetic);
    EXPECT_EQ(seen[1].kind, WatchedInput::Kind::MouseDown);
    EXPECT_FALSE(seen[1].isOnOwnPanel);
}

TEST_F(DictationInputWatch, RecognisesOurOwnKeysAndStopsWhenTold)
{
    ASSERT_TRUE(poster.postKeystroke(KeyCode::V, ModifierFlag::Control));
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(seen[0].keyCode, KeyCode::V);
    EXPECT_TRUE(seen[0].isOwnSynthetic);

    watch.stop();
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("a")}), 0);
    // Nothing arrives that could be waited for: give a stray event time to show up.
    QTest::qWait(300);
    EXPECT_EQ(seen.size(), 1);
}

// A top-level window of this process, as the window manager sees one.
Window ownWindow(Display *display)
{
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    const unsigned long process = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&process), 1);
    return window;
}

// Makes a window active as a window manager does.
void makeActive(Display *display, Window window)
{
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW,
                    32, PropModeReplace, reinterpret_cast<const unsigned char *>(&window), 1);
    XSync(display, False);
}

// Two windows of one process are two places: the watch names the window
// active as it starts and each one made active after, not only its process.
TEST_F(DictationInputWatch, NamesEachWindowMadeActiveNotOnlyItsProcess)
{
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window first = ownWindow(display);
    const Window second = ownWindow(display);
    makeActive(display, first);
    watch.start([this](const WatchedInput &input) { seen.append(input); });
    EXPECT_EQ(watch.activeWindow(), QString::number(first));

    makeActive(display, second);
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(seen[0].kind, WatchedInput::Kind::Activation);
    EXPECT_EQ(seen[0].processIdentifier, getpid());
    EXPECT_EQ(seen[0].window, QString::number(second));
    EXPECT_EQ(watch.activeWindow(), QString::number(second));
    XCloseDisplay(display);
}

TEST(DictationSyntheticLedger, PostedKeysStayKnownToWatchersAfterTheListenerConsumedThem)
{
    SyntheticEventLedger ledger;
    const auto start = std::chrono::steady_clock::now();
    ledger.expect(55, true, start);
    EXPECT_TRUE(ledger.consume(55, true, start));
    EXPECT_TRUE(ledger.wasPosted(55, true, start));
    EXPECT_FALSE(ledger.wasPosted(55, false, start));
    EXPECT_FALSE(ledger.consume(55, true, start));
    EXPECT_FALSE(ledger.wasPosted(55, true, start + SyntheticEventLedger::lifetime + 1ms));
}

} // namespace
} // namespace vrell
