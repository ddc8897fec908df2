/*
 * Keeps a cancelled flag and a map of callbacks in one mutex-guarded state that token copies
 * share. cancel() sets the flag once and takes the map, while onCancel() files a callback under a
 * fresh id or, when the flag is already set, runs it directly. Registrations hold the state weakly
 * and erase their entry when reset, assigned over or destroyed.
 */
#include "CancellationToken.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace vrell {

const char *CancelledError::what() const noexcept
{
    return "The operation was cancelled.";
}

bool isCancellation(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return true;
    } catch (...) {
        return false;
    }
}

struct CancellationToken::State {
    std::mutex mutex;
    bool cancelled = false;
    // Starts at 1, so 0 stays free as the id of an empty registration.
    unsigned long long nextId = 1;
    std::map<unsigned long long, std::function<void()>> callbacks;
};

CancellationToken::CancellationToken()
    : m_state(std::make_shared<State>())
{
}

void CancellationToken::cancel() const
{
    std::map<unsigned long long, std::function<void()>> callbacks;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled)
            return;
        m_state->cancelled = true;
        // Taken out under the lock but run after it, so a callback may use the token or reset a
        // registration without deadlocking on this mutex.
        callbacks.swap(m_state->callbacks);
    }
    for (auto &[id, callback] : callbacks)
        callback();
}

bool CancellationToken::isCancelled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancelledError();
}

CancellationRegistration CancellationToken::onCancel(std::function<void()> callback) const
{
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled) {
            const auto id = m_state->nextId++;
            m_state->callbacks.emplace(id, std::move(callback));
            return CancellationRegistration(m_state, id);
        }
    }
    // Outside the lock for the same reason; the empty registration has nothing to erase.
    callback();
    return {};
}

CancellationRegistration::CancellationRegistration(std::weak_ptr<CancellationToken::State> state, unsigned long long id)
    : m_state(std::move(state))
    , m_id(id)
{
}

CancellationRegistration::CancellationRegistration(CancellationRegistration &&other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(std::exchange(other.m_id, 0))
{
}

CancellationRegistration &CancellationRegistration::operator=(CancellationRegistration &&other) noexcept
{
    if (this != &other) {
        reset();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

CancellationRegistration::~CancellationRegistration()
{
    reset();
}

void CancellationRegistration::reset()
{
    if (auto state = m_state.lock()) {
        std::lock_guard lock(state->mutex);
        // Does nothing for an id whose callback cancel() has already taken.
        state->callbacks.erase(m_id);
    }
    m_state.reset();
    m_id = 0;
}

} // namespace vrell
