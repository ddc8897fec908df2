#include "Platform/Linux/LinuxDisplayAccessibility.h"
#include "Platform/Linux/X11InputIdleTime.h"
#include "ScopedEnvironment.h"
#include "WaitForEvent.h"
#include "Xdotool.h"

#include <QElapsedTimer>
#include <QTest>
#include <optional>

#include <gtest/gtest.h>
// Xlib last: its macros (None, Bool) break the headers above.
#include <X11/Xlib.h>

using namespace vrell;

namespace {

using vrell::testing::ScopedEnvironment;
using vrell::testing::xdotool;

// A client of the test's own that owns a selection with a small unmapped
// window, as a compositing manager owns _NET_WM_CM_S<screen>.
class SelectionOwner {
public:
    SelectionOwner()
        : m_display(XOpenDisplay(nullptr))
    {
    }
    ~SelectionOwner()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    SelectionOwner(const SelectionOwner &) = delete;
    SelectionOwner &operator=(const SelectionOwner &) = delete;

    int screen() const { return DefaultScreen(m_display); }

    // True once the server names our window as the selection's owner.
    bool take(const QByteArray &selection)
    {
        if (!m_display)
            return false;
        const Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        const Atom atom = XInternAtom(m_display, selection.constData(), False);
        XSetSelectionOwner(m_display, atom, window, CurrentTime);
        XSync(m_display, False);
        return XGetSelectionOwner(m_display, atom) == window;
    }

    // Closing the connection destroys the window and with it the ownership.
    void quit()
    {
        XCloseDisplay(m_display);
        m_display = nullptr;
    }

private:
    Display *m_display;
};

QByteArray compositorSelection(int screen)
{
    return "_NET_WM_CM_S" + QByteArray::number(screen);
}

class IndicatorPlatformIdleTime : public ::testing::Test {
protected:
    // Lets the server's idle counter pass `seconds`; nothing else sends
    // input to a private display.
    bool idleAtLeast(double seconds)
    {
        return vrell::testing::waitWithin([&] { return idleTime.secondsSinceLastInput() >= seconds; }, 10000);
    }

    X11InputIdleTime idleTime;
};

} // namespace

TEST_F(IndicatorPlatformIdleTime, GrowsWhileNothingHappens)
{
    const double first = idleTime.secondsSinceLastInput();
    QElapsedTimer timer;
    timer.start();
    double second = first;
    const bool grew = vrell::testing::waitWithin([&] {
        second = idleTime.secondsSinceLastInput();
        return second - first >= 1.0;
    });
    EXPECT_TRUE(grew) << first << " then " << second;
    // The counter is in server milliseconds, so it cannot outrun our clock.
    EXPECT_LE(second - first, timer.elapsed() / 1000.0 + 0.1) << first << " then " << second;
}

struct InputAction {
    const char *name;
    QStringList arguments;
};

class IndicatorPlatformIdleTimeInput : public IndicatorPlatformIdleTime,
                                       public ::testing::WithParamInterface<InputAction> { };

TEST_P(IndicatorPlatformIdleTimeInput, DropsBackAfterInput)
{
    ASSERT_TRUE(idleAtLeast(1.5)) << idleTime.secondsSinceLastInput();
    const double before = idleTime.secondsSinceLastInput();
    QElapsedTimer sinceInput;
    sinceInput.start();
    xdotool(GetParam().arguments);
    const double after = idleTime.secondsSinceLastInput();
    EXPECT_LT(after, before);
    EXPECT_LE(after, sinceInput.elapsed() / 1000.0 + 0.1) << "before " << before << ", after " << after;

    // And it counts up again from there.
    EXPECT_TRUE(idleAtLeast(after + 0.5)) << idleTime.secondsSinceLastInput();
}

INSTANTIATE_TEST_SUITE_P(
    , IndicatorPlatformIdleTimeInput,
    ::testing::Values(InputAction{"KeyPress", {"key", "shift"}},
                      InputAction{"PointerMove", {"mousemove", "--sync", "200", "150"}},
                      InputAction{"PointerMoveRelative", {"mousemove_relative", "--sync", "5", "5"}},
                      InputAction{"Click", {"click", "1"}}),
    [](const ::testing::TestParamInfo<InputAction> &info) { return std::string(info.param.name); });

// Sessions whose X server, if any, must not be asked.
struct SessionWithoutX11 {
    const char *name;
    const char *variable;
    std::optional<QByteArray> value;
    bool compositorRunning;
};

const auto sessionsWithoutX11 = ::testing::Values(SessionWithoutX11{"NoDisplay", "DISPLAY", std::nullopt, false},
                                                  SessionWithoutX11{"UnreachableDisplay", "DISPLAY", ":65000", false},
                                                  SessionWithoutX11{"Wayland", "WAYLAND_DISPLAY", "wayland-0", true});

std::string sessionName(const ::testing::TestParamInfo<SessionWithoutX11> &info)
{
    return info.param.name;
}

class IndicatorPlatformWithoutX11 : public ::testing::TestWithParam<SessionWithoutX11> {
protected:
    void SetUp() override
    {
        // With the private server's own counter well above zero, a zero
        // below means the server was not asked.
        const X11InputIdleTime privateServer;
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return privateServer.secondsSinceLastInput() >= 0.2; }));
        if (GetParam().value)
            environment.set(GetParam().variable, *GetParam().value);
        else
            environment.unset(GetParam().variable);
    }

    ScopedEnvironment environment;
};

TEST_P(IndicatorPlatformWithoutX11, IdleTimeCountsTheUserAsActive)
{
    X11InputIdleTime idleTime;
    EXPECT_EQ(idleTime.secondsSinceLastInput(), 0);
}

// Wayland always composites; an X11 session that cannot be reached gets
// opaque plates, which look right either way.
TEST_P(IndicatorPlatformWithoutX11, CompositingFollowsTheSessionType)
{
    LinuxDisplayAccessibility display;
    EXPECT_EQ(display.options().compositorRunning, GetParam().compositorRunning);
}

INSTANTIATE_TEST_SUITE_P(, IndicatorPlatformWithoutX11, sessionsWithoutX11, sessionName);

// The layer reads the compositing-manager selection when it is built (and
// again when the desktop's settings change), so each case builds it after
// arranging the selection.
TEST(IndicatorPlatformCompositor, NoCompositorMeansOpaquePlates)
{
    LinuxDisplayAccessibility display;
    EXPECT_FALSE(display.options().compositorRunning);
}

TEST(IndicatorPlatformCompositor, OwnerOfTheScreensSelectionIsACompositor)
{
    SelectionOwner compositor;
    ASSERT_TRUE(compositor.take(compositorSelection(compositor.screen())));
    LinuxDisplayAccessibility display;
    EXPECT_TRUE(display.options().compositorRunning);
}

TEST(IndicatorPlatformCompositor, OwnerOfAnotherScreensSelectionIsNot)
{
    SelectionOwner compositor;
    ASSERT_TRUE(compositor.take(compositorSelection(compositor.screen() + 1)));
    LinuxDisplayAccessibility display;
    EXPECT_FALSE(display.options().compositorRunning);
}

TEST(IndicatorPlatformCompositor, CompositorThatQuitIsGone)
{
    SelectionOwner compositor;
    ASSERT_TRUE(compositor.take(compositorSelection(compositor.screen())));
    compositor.quit();
    LinuxDisplayAccessibility display;
    EXPECT_FALSE(display.options().compositorRunning);
}

TEST(IndicatorPlatformCompositor, ACompositorStartingOrQuittingLaterIsNoticed)
{
    LinuxDisplayAccessibility display;
    EXPECT_FALSE(display.options().compositorRunning);
    SelectionOwner compositor;
    ASSERT_TRUE(compositor.take(compositorSelection(compositor.screen())));
    EXPECT_TRUE(display.options().compositorRunning);
    compositor.quit();
    EXPECT_FALSE(display.options().compositorRunning);
}
