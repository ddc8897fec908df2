#pragma once

#include <QFuture>
#include <functional>
#include <mutex>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vrell {

// Single-flight: while one run is in progress, every further caller waits
// for that same run and shares its outcome; its own operation is dropped.
// A failed run is not remembered: the next caller starts afresh. The run is
// detached from its callers, so no caller can cancel it.
class AsyncSerialGate {
public:
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> operation);

private:
    std::mutex m_mutex;
    std::optional<QFuture<void>> m_inFlight;
};

} // namespace vrell
