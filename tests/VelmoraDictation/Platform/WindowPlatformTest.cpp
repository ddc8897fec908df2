// Which Qt platform the application's own windows run on, from the session's
// environment alone.
#include "Platform/Linux/WaylandSession.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vrell {
namespace {

// Gives each row's variables to WaylandSession::windowPlatform and compares the platform name it
// returns. The rows expecting "xcb" show a Wayland session, by WAYLAND_DISPLAY or by
// XDG_SESSION_TYPE, together with a non-empty DISPLAY and no QT_QPA_PLATFORM. The others expect an
// empty name.
struct Case {
    const char *session;
    std::vector<std::pair<QString, QString>> variables;
    QByteArray platform;
};

TEST(WindowPlatform, AWaylandSessionWithXWaylandPutsTheWindowsOnItUnlessThePlatformIsNamed)
{
    const std::vector<Case> cases{
        {"Wayland with XWayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, "xcb"},
        {"a Wayland session type with XWayland", {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":1"}}, "xcb"},
        {"Wayland without XWayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, {}},
        {"Wayland with an empty display", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ""}}, {}},
        {"the user's named platform",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland"}},
         {}},
        {"an X11 session", {{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, {}},
        {"no display at all", {}, {}},
    };
    for (const Case &item : cases) {
        // Starts empty rather than from the system environment, so the display variables of the
        // machine running the test cannot change a row's result.
        QProcessEnvironment environment;
        for (const auto &[name, value] : item.variables)
            environment.insert(name, value);
        EXPECT_EQ(WaylandSession::windowPlatform(environment), item.platform) << item.session;
    }
}

} // namespace
} // namespace vrell
