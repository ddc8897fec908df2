/*
 * Shows an indicator window on a real X server and reads its window state back over a separate xcb
 * connection, to check that it stays out of the taskbar and pager. The reader turns the atoms in
 * the property into names, so the test compares texts. It needs a running X display.
 */
#include "UI/Indicator/IndicatorWindow.h"
#include "WaitForEvent.h"

#include <QByteArray>
#include <QList>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/xcb.h>

namespace vrell {
namespace {

// Reads a window's _NET_WM_STATE over a connection of the test's own, as a
// taskbar would.
class WindowStateReader {
public:
    // Null arguments choose the display named by the environment and its default screen.
    WindowStateReader()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
    }
    ~WindowStateReader() { xcb_disconnect(m_connection); }
    WindowStateReader(const WindowStateReader &) = delete;
    WindowStateReader &operator=(const WindowStateReader &) = delete;

    QList<QByteArray> states(xcb_window_t window)
    {
        QList<QByteArray> names;
        const xcb_get_property_cookie_t cookie = xcb_get_property(m_connection, 0, window, atom("_NET_WM_STATE"),
                                                                  XCB_ATOM_ATOM, 0, 1024);
        // xcb hands over replies from malloc, so they must be released with free and not with
        // delete.
        std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
            xcb_get_property_reply(m_connection, cookie, nullptr), &free);
        // A property that is not set comes back with format 0, so a window without any state gives
        // an empty list.
        if (!reply || reply->format != 32)
            return names;
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
        // The length is in bytes and an atom takes four of them.
        for (int index = 0; index < xcb_get_property_value_length(reply.get()) / 4; ++index)
            names.append(name(atoms[index]));
        return names;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, qstrlen(name), name), nullptr), &free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    QByteArray name(xcb_atom_t atom)
    {
        std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&free)> reply(
            xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, atom), nullptr), &free);
        if (!reply)
            return {};
        // The name in the reply has no terminating zero, so its length has to be passed along.
        return QByteArray(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
    }

    xcb_connection_t *m_connection;
};

TEST(IndicatorWindowOnX11, StaysOffTheTaskbarAndPagerEachTimeItShows)
{
    IndicatorWindow window(false);
    WindowStateReader reader;
    // A window manager removes the state when a window is withdrawn, so it has to be set again for
    // the second showing.
    for (int showing = 0; showing < 2; ++showing) {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, vrell::testing::scaledMilliseconds(5000)));
        const auto windowId = static_cast<xcb_window_t>(window.winId());
        // The state changes asynchronously between client, server and window manager, hence the
        // polling instead of a single read.
        EXPECT_TRUE(vrell::testing::waitWithin([&] {
            const QList<QByteArray> states = reader.states(windowId);
            return states.contains("_NET_WM_STATE_SKIP_TASKBAR") && states.contains("_NET_WM_STATE_SKIP_PAGER");
        }));
        // Qt's own state for an always-on-top window is kept beside them.
        EXPECT_TRUE(reader.states(windowId).contains("_NET_WM_STATE_ABOVE"));
        window.hide();
    }
}

} // namespace
} // namespace vrell
