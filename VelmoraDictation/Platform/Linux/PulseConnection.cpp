/*
 * Connects a libpulse context on a loop thread of its own, with the constructor blocking while the
 * connection is set up. State changes signal the loop to wake that wait, and ready() tells the
 * outcome.
 */
#include "PulseConnection.h"

namespace vrell {
namespace {

constexpr auto connectTimeout = std::chrono::seconds(5);

} // namespace

PulseConnection::PulseConnection(std::chrono::milliseconds pace)
    : m_loop(std::make_unique<PulseLoop>(pace))
{
    m_context = pa_context_new(m_loop->api(), "Velmora Vrell");
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, &PulseConnection::signalLoop, m_loop.get());
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return;
    // The context was set up without the lock, which is fine only while no loop thread exists.
    m_loop->start();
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
        m_loop->wait();
    }
}

PulseConnection::~PulseConnection()
{
    if (m_context) {
        if (m_started)
            m_loop->lock();
        // Detached before the disconnect, which itself changes the state.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        if (m_started)
            m_loop->unlock();
    }
    // Last, since the context used this loop's API, and unlocked, since the loop's thread needs
    // the lock to finish.
    m_loop.reset();
}

void PulseConnection::await(pa_operation *operation)
{
    if (!operation)
        return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        m_loop->wait();
    pa_operation_unref(operation);
}

void PulseConnection::signalLoop(pa_context *, void *loop)
{
    static_cast<PulseLoop *>(loop)->signal();
}

} // namespace vrell
