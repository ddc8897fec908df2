#pragma once

#include <exception>
#include <functional>
#include <memory>

namespace vrell {

// The error a cancelled operation ends with.
class CancelledError : public std::exception {
public:
    const char *what() const noexcept override;
};

// Whether `error` holds a CancelledError.
bool isCancellation(const std::exception_ptr &error);

class CancellationRegistration;

// A shared cancellation flag. Copies share one state; a default-constructed
// token is fresh and only its holders can cancel it. Coroutines check it at
// each await point, since a started coroutine cannot be stopped from outside.
class CancellationToken {
public:
    CancellationToken();

    // Idempotent; runs the registered callbacks on the calling thread, once.
    void cancel() const;
    bool isCancelled() const;
    void throwIfCancelled() const;

    // Runs `callback` when the token is cancelled, at once if it already is.
    // Once the registration is destroyed the callback is not started any more,
    // but a cancel() already under way on another thread may still be running
    // it: callbacks capture shared state, never a frame that may be gone.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    friend class CancellationRegistration;
};

class CancellationRegistration {
public:
    CancellationRegistration() = default;
    CancellationRegistration(CancellationRegistration &&other) noexcept;
    CancellationRegistration &operator=(CancellationRegistration &&other) noexcept;
    CancellationRegistration(const CancellationRegistration &) = delete;
    CancellationRegistration &operator=(const CancellationRegistration &) = delete;
    ~CancellationRegistration();

    void reset();

private:
    friend class CancellationToken;
    CancellationRegistration(std::weak_ptr<CancellationToken::State> state, unsigned long long id);

    std::weak_ptr<CancellationToken::State> m_state;
    unsigned long long m_id = 0;
};

} // namespace vrell
