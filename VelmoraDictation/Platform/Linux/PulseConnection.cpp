#include "PulseConnection.h"

#include <chrono>

namespace vrell {
namespace {

constexpr auto connectTimeout = std::chrono::seconds(5);

} // namespace

PulseConnection::PulseConnection()
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Velmora Vrell");
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, &PulseConnection::signalLoop, m_loop);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return;
    if (pa_threaded_mainloop_start(m_loop) < 0)
        return;
    m_started = true;
    Lock lock(*this);
    const auto deadline = std::chrono::steady_clock::now() + connectTimeout;
    for (;;) {
        const auto state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY) {
            m_ready = true;
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(state) || std::chrono::steady_clock::now() > deadline)
            break;
        pa_threaded_mainloop_wait(m_loop);
    }
}

PulseConnection::~PulseConnection()
{
    if (m_context) {
        if (m_started)
            pa_threaded_mainloop_lock(m_loop);
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        if (m_started)
            pa_threaded_mainloop_unlock(m_loop);
    }
    if (m_started)
        pa_threaded_mainloop_stop(m_loop);
    if (m_loop)
        pa_threaded_mainloop_free(m_loop);
}

void PulseConnection::await(pa_operation *operation)
{
    if (!operation)
        return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(m_loop);
    pa_operation_unref(operation);
}

void PulseConnection::signalLoop(pa_context *, void *loop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
}

} // namespace vrell
