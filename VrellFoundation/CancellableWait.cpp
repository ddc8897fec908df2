/*
 * Races a single-shot timer against the token's callback on one shared event, then checks the
 * token again, so cancellation wins even over an elapsed timer.
 */
#include "CancellableWait.h"

#include <QTimer>

namespace vrell {

QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, CancellationToken token)
{
    token.throwIfCancelled();
    AsyncEvent wake;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [wake] { wake.set(); });
    timer.start(duration);
    const auto registration = token.onCancel([wake] { wake.set(); });
    co_await wake.future();
    token.throwIfCancelled();
}

} // namespace vrell
