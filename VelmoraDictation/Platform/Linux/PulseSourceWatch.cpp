/*
 * Subscribes to the server's source and server events and passes on those that can change which
 * sources exist or which is the default. Without a connection it stays idle and isWatching is
 * false.
 */
#include "PulseSourceWatch.h"

namespace vrell {

PulseSourceWatch::PulseSourceWatch(std::function<void()> changed)
    : m_changed(std::move(changed))
{
    if (!m_connection.ready())
        return;
    PulseConnection::Lock lock(m_connection);
    // Set before subscribing, so that no early event is missed.
    pa_context_set_subscribe_callback(m_connection.context(), &PulseSourceWatch::eventArrived, this);
    const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
    pa_operation *subscription = pa_context_subscribe(
        m_connection.context(), mask,
        [](pa_context *, int success, void *self) {
            auto *watch = static_cast<PulseSourceWatch *>(self);
            watch->m_watching = success != 0;
            watch->m_connection.loop()->signal();
        },
        this);
    // Waits for the reply, which sets the watching flag.
    m_connection.await(subscription);
}

void PulseSourceWatch::eventArrived(pa_context *, pa_subscription_event_type_t type, std::uint32_t, void *self)
{
    // A source's volume or port changing says nothing about whether one exists.
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    // The event packs both parts into one value. A removed source or a changed server passes; a
    // changed source doesn't.
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind == PA_SUBSCRIPTION_EVENT_CHANGE)
        return;
    static_cast<PulseSourceWatch *>(self)->m_changed();
}

} // namespace vrell
