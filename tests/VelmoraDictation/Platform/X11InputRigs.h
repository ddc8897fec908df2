#pragma once

#include "Clock.h"
#include "Platform/Linux/X11KeyEventPoster.h"
#include "Platform/Linux/X11KeyEventSource.h"
#include "Platform/SyntheticEventLedger.h"
#include "WaitForEvent.h"
#include "WaitScale.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <xcb/xcb.h>

// What the X11 key, paste and live-typing tests share: the real key layers,
// a focused target field and a client that never reads its events.
namespace vrell::testing {

// The real X11 key layers, sharing one ledger as in the application.
struct X11Keyboard {
    SystemClock clock;
    SyntheticEventLedger ledger;
    X11KeyEventSource source{ledger, clock};
    X11KeyEventPoster poster{ledger, clock};
};

// A small application window holding one focused text field.
class TargetWindow {
public:
    TargetWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        field = new QLineEdit;
        layout->addWidget(field);
        window.resize(400, 80);
        window.show();
        window.activateWindow();
        field->setFocus();
    }

    bool waitForFocus()
    {
        const int bound = vrell::testing::scaledMilliseconds(5000);
        return QTest::qWaitForWindowActive(&window, bound)
            && vrell::testing::waitWithin([this] { return field->hasFocus(); }, 5000);
    }

    QWidget window;
    QLineEdit *field = nullptr;
};

// A client on a connection of its own with one window, which never reads
// its events.
class SilentClient {
public:
    SilentClient(quint16 windowClass, quint16 size)
        : m_connection(xcb_connect(nullptr, nullptr))
        , m_window(xcb_generate_id(m_connection))
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, size, size, 0, windowClass,
                          screen->root_visual, 0, nullptr);
    }
    ~SilentClient() { xcb_disconnect(m_connection); }
    SilentClient(const SilentClient &) = delete;
    SilentClient &operator=(const SilentClient &) = delete;

protected:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, quint16(qstrlen(name)), name), nullptr);
        const xcb_atom_t atom = reply->atom;
        std::free(reply);
        return atom;
    }
    // The server has done all asked before when it answers.
    void roundTrip() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t *m_connection;
    xcb_window_t m_window;
};

} // namespace vrell::testing
