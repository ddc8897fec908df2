#pragma once

#include <QList>
#include <chrono>
#include <cstdint>

struct xcb_connection_t;

namespace vrell::testing {

// The smallest system tray an X11 desktop offers: it owns the XEmbed tray
// selection of screen 0 and records the windows that ask to be docked,
// without embedding them, and can publish the colours its icons should
// take. Lets a test see that an application showed its tray icon on a
// private display.
class XembedTrayHost {
public:
    XembedTrayHost();
    ~XembedTrayHost();
    XembedTrayHost(const XembedTrayHost &) = delete;
    XembedTrayHost &operator=(const XembedTrayHost &) = delete;

    // Whether it owns the selection.
    bool isRunning() const { return m_window != 0; }
    // Reads pending requests; returns the windows that asked to dock so far.
    const QList<std::uint32_t> &dockRequests();
    // Publishes _NET_SYSTEM_TRAY_COLORS with `foreground` (16 bits a
    // channel) as the icons' colour and as every other of its colours.
    void publishColors(std::uint16_t red, std::uint16_t green, std::uint16_t blue);

private:
    std::uint32_t atom(const char *name);

    xcb_connection_t *m_connection = nullptr;
    std::uint32_t m_window = 0;
    std::uint32_t m_opcode = 0;
    QList<std::uint32_t> m_requests;
};

} // namespace vrell::testing
