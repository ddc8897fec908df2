/*
 * Follows the seat's keymap through a chain of listeners: the registry yields a seat, the seat's
 * capabilities yield a keyboard, and the keyboard sends a file descriptor from which the text is
 * copied. Each listener gets the WaylandKeymap as its user data, and each step creates the proxy
 * that the next one needs. The constructor walks the chain with roundtrips; later keymaps take the
 * same last step and replace the text.
 */
#include "WaylandKeymap.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace vrell {

namespace {

// The compositor's keymaps are some tens of kilobytes; anything far larger is
// not one.
constexpr quint32 largestKeymap = 4 * 1024 * 1024;

} // namespace

const wl_registry_listener WaylandKeymap::registryListener = {
    [](void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version) {
        auto *self = static_cast<WaylandKeymap *>(data);
        // Only the first seat announced is bound: once m_seat is set, further seats are passed
        // over.
        if (std::strcmp(interface, wl_seat_interface.name) != 0 || self->m_seat)
            return;
        // Version 1 already hands out the keymap; nothing later is needed.
        (void)version;
        self->m_seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        wl_seat_add_listener(self->m_seat, &seatListener, self);
    },
    [](void *, wl_registry *, uint32_t) {},
};

const wl_seat_listener WaylandKeymap::seatListener = {
    [](void *data, wl_seat *, uint32_t capabilities) {
        static_cast<WaylandKeymap *>(data)->capabilitiesChanged(capabilities);
    },
    [](void *, wl_seat *, const char *) {},
};

const wl_keyboard_listener WaylandKeymap::keyboardListener = {
    [](void *data, wl_keyboard *, uint32_t format, int32_t fd, uint32_t size) {
        static_cast<WaylandKeymap *>(data)->keymapGiven(format, fd, size);
    },
    // Focus, keys and modifiers belong to the windows that have focus.
    [](void *, wl_keyboard *, uint32_t, wl_surface *, wl_array *) {},
    [](void *, wl_keyboard *, uint32_t, wl_surface *) {},
    [](void *, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t) {},
    [](void *, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
    [](void *, wl_keyboard *, int32_t, int32_t) {},
};

WaylandKeymap::WaylandKeymap()
{
    // Without a connection no proxy is made, the text stays empty and the generation stays 0.
    if (!m_connection)
        return;
    m_registry = wl_display_get_registry(m_connection.display());
    wl_registry_add_listener(m_registry, &registryListener, this);
    // The seat, its capabilities, then the keyboard's keymap.
    for (int step = 0; step < 3; ++step)
        m_connection.roundtrip();
    m_connection.listen();
}

WaylandKeymap::~WaylandKeymap()
{
    if (m_keyboard)
        wl_keyboard_destroy(m_keyboard);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
}

// Capabilities can be announced again, so the keyboard is made only if there is none and dropped
// when the seat loses it. The text is kept then, and a keyboard that comes back brings its keymap
// anew.
void WaylandKeymap::capabilitiesChanged(quint32 capabilities)
{
    const bool hasKeyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (hasKeyboard && !m_keyboard) {
        m_keyboard = wl_seat_get_keyboard(m_seat);
        wl_keyboard_add_listener(m_keyboard, &keyboardListener, this);
    } else if (!hasKeyboard && m_keyboard) {
        wl_keyboard_destroy(m_keyboard);
        m_keyboard = nullptr;
    }
}

void WaylandKeymap::keymapGiven(quint32 format, int fd, quint32 size)
{
    // The descriptor belongs to the receiver, so it is closed on this path too. A size of exactly
    // 4194304 bytes still passes.
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0 || size > largestKeymap) {
        ::close(fd);
        return;
    }
    // The mapping outlives the descriptor, which can therefore be closed before the result is
    // checked.
    void *mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED)
        return;
    // The text ends with its terminating zero.
    const char *characters = static_cast<const char *>(mapped);
    // Bounded by size, so a text without its zero is not read past the mapping; the copy lets the
    // mapping go.
    m_text = QByteArray(characters, qsizetype(strnlen(characters, size)));
    munmap(mapped, size);
    // Counted before the signal, so a directly connected slot sees the new text with its new
    // generation.
    ++m_generation;
    emit changed();
}

} // namespace vrell
