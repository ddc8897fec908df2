#pragma once

#include "PulseConnection.h"

#include <cstdint>
#include <functional>

namespace vrell {

// Tells, on the sound server's thread, whenever a capture source comes or
// goes or the default source changes. Destroying the watch stops it: the
// handler does not run afterwards.
class PulseSourceWatch {
public:
    explicit PulseSourceWatch(std::function<void()> changed);

    PulseSourceWatch(const PulseSourceWatch &) = delete;
    PulseSourceWatch &operator=(const PulseSourceWatch &) = delete;

    bool isWatching() const { return m_watching; }

private:
    static void eventArrived(pa_context *, pa_subscription_event_type_t type, std::uint32_t, void *self);

    std::function<void()> m_changed;
    // Declared last: it stops its thread before the handler goes.
    PulseConnection m_connection;
    bool m_watching = false;
};

} // namespace vrell
