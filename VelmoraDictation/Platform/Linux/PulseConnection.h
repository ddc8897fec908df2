#pragma once

#include "PulseLoop.h"

#include <pulse/pulseaudio.h>

#include <memory>

namespace vrell {

// A main loop with a connected context. Everything touching the context
// runs with the loop locked; its callbacks run on the loop's thread. A pace
// (see PulseLoop) suits a connection that only records.
class PulseConnection {
public:
    explicit PulseConnection(std::chrono::milliseconds pace = std::chrono::milliseconds(0));
    ~PulseConnection();

    PulseConnection(const PulseConnection &) = delete;
    PulseConnection &operator=(const PulseConnection &) = delete;

    bool ready() const { return m_ready; }
    pa_context *context() const { return m_context; }
    PulseLoop *loop() const { return m_loop.get(); }
    int lastError() const { return m_context ? pa_context_errno(m_context) : PA_ERR_CONNECTIONREFUSED; }

    struct Lock {
        explicit Lock(PulseConnection &connection)
            : loop(connection.loop())
        {
            loop->lock();
        }
        ~Lock() { loop->unlock(); }
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;
        PulseLoop *loop;
    };

    // Waits, with the loop locked, until `operation` has finished.
    void await(pa_operation *operation);

private:
    static void signalLoop(pa_context *, void *loop);

    std::unique_ptr<PulseLoop> m_loop;
    pa_context *m_context = nullptr;
    bool m_started = false;
    bool m_ready = false;
};

} // namespace vrell
