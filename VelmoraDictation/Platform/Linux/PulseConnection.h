#pragma once

#include <pulse/pulseaudio.h>

namespace vrell {

// A threaded main loop with a connected context. Everything touching the
// context runs with the loop locked; its callbacks run on the loop's thread.
class PulseConnection {
public:
    PulseConnection();
    ~PulseConnection();

    PulseConnection(const PulseConnection &) = delete;
    PulseConnection &operator=(const PulseConnection &) = delete;

    bool ready() const { return m_ready; }
    pa_context *context() const { return m_context; }
    pa_threaded_mainloop *loop() const { return m_loop; }
    int lastError() const { return m_context ? pa_context_errno(m_context) : PA_ERR_CONNECTIONREFUSED; }

    struct Lock {
        explicit Lock(PulseConnection &connection)
            : loop(connection.m_loop)
        {
            pa_threaded_mainloop_lock(loop);
        }
        ~Lock() { pa_threaded_mainloop_unlock(loop); }
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;
        pa_threaded_mainloop *loop;
    };

    // Waits, with the loop locked, until `operation` has finished.
    void await(pa_operation *operation);

private:
    static void signalLoop(pa_context *, void *loop);

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    bool m_started = false;
    bool m_ready = false;
};

} // namespace vrell
