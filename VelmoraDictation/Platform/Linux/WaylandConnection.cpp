/*
 * Owns one display connection, which a socket notifier reads once listen() has been called.
 */
#include "WaylandConnection.h"

#include <QSocketNotifier>
#include <wayland-client.h>

namespace vrell {

WaylandConnection::WaylandConnection()
    : m_display(wl_display_connect(nullptr))
{
}

WaylandConnection::~WaylandConnection()
{
    // The notifier watches the display's descriptor, so it goes before disconnecting closes that.
    m_notifier.reset();
    if (m_display)
        wl_display_disconnect(m_display);
}

void WaylandConnection::roundtrip() const
{
    if (m_display)
        wl_display_roundtrip(m_display);
}

void WaylandConnection::flush() const
{
    if (m_display)
        wl_display_flush(m_display);
}

void WaylandConnection::listen()
{
    if (!m_display || m_notifier)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { dispatch(); });
}

void WaylandConnection::dispatch()
{
    if (wl_display_dispatch(m_display) < 0) {
        // A broken socket can stay readable and would wake the notifier again and again.
        m_notifier->setEnabled(false);
        return;
    }
    // Handlers run by the dispatch may have queued requests, which would otherwise wait for a
    // later flush.
    wl_display_flush(m_display);
}

} // namespace vrell
