#pragma once

#include <memory>

typedef struct _XDisplay Display;

namespace vrell {

// One private connection to the X server, closed with its owner. Each user
// keeps its own, so a blocking call or an error handler on one never stalls
// or confuses another.
class X11Connection {
public:
    X11Connection() = default;

    // The display $DISPLAY names; an empty connection when it cannot be opened.
    static X11Connection openDefault();
    // As openDefault(), but only in an X11 login session: under Wayland the X
    // server sees only its own clients, so nothing is opened.
    static X11Connection openInSession();

    Display *display() const { return m_display.get(); }
    explicit operator bool() const { return m_display != nullptr; }
    void close() { m_display.reset(); }

private:
    struct Closer {
        void operator()(Display *display) const;
    };
    explicit X11Connection(Display *display)
        : m_display(display)
    {
    }

    std::unique_ptr<Display, Closer> m_display;
};

} // namespace vrell
