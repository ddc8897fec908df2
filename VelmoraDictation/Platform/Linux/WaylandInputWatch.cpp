#include "WaylandInputWatch.h"

namespace vrell {

WaylandInputWatch::WaylandInputWatch(const AtspiAccessibility &accessibility, QDBusConnection bus)
    : m_bus(accessibility)
    , m_compositor(std::move(bus))
{
    QObject::connect(&m_compositor, &KWinActiveWindow::activated, &m_compositor,
                     [this](qint32 process, const QString &window) {
                         if (!m_handler)
                             return;
                         WatchedInput input;
                         input.kind = WatchedInput::Kind::Activation;
                         // No window active: nothing of the destination takes keys either.
                         input.processIdentifier = process > 0 ? process : AtspiInputWatch::unnamedApplication;
                         input.window = window;
                         m_handler(input);
                     });
}

void WaylandInputWatch::start(Handler handler)
{
    m_handler = handler;
    m_bus.start(std::move(handler));
}

void WaylandInputWatch::stop()
{
    m_handler = nullptr;
    m_bus.stop();
}

QString WaylandInputWatch::activeWindow() const
{
    // The accessibility bus names no window: its news is held to the process.
    return m_compositor.activeWindow();
}

} // namespace vrell
