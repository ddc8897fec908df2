#pragma once

#include "WaylandConnection.h"

#include <QByteArray>
#include <QObject>
#include <memory>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_keyboard;
struct wl_registry_listener;
struct wl_seat_listener;
struct wl_keyboard_listener;

namespace vrell {

// The keymap the compositor applies to the seat's keyboard, as it hands it to
// every client (an xkb keymap in text form), kept up to date as the user
// changes layouts. Keys posted into the session mean what this keymap says,
// whatever the default xkb rules would give. A connection of its own to the
// compositor, dispatched on the main thread.
class WaylandKeymap final : public QObject {
    Q_OBJECT
public:
    // Connects to the compositor named by WAYLAND_DISPLAY.
    WaylandKeymap();
    ~WaylandKeymap() override;

    // The keymap in xkb's text format; empty until the compositor gave one.
    const QByteArray &text() const { return m_text; }
    // Grows with each keymap the compositor gives.
    quint64 generation() const { return m_generation; }

signals:
    void changed();

private:
    static const ::wl_registry_listener registryListener;
    static const ::wl_seat_listener seatListener;
    static const ::wl_keyboard_listener keyboardListener;

    void capabilitiesChanged(quint32 capabilities);
    void keymapGiven(quint32 format, int fd, quint32 size);

    // First, so that it closes after every proxy is destroyed.
    WaylandConnection m_connection;
    wl_registry *m_registry = nullptr;
    wl_seat *m_seat = nullptr;
    wl_keyboard *m_keyboard = nullptr;
    QByteArray m_text;
    quint64 m_generation = 0;
};

} // namespace vrell
