#include "SummaryThreads.h"

#include "EngineThreadPolicy.h"
#include "IdleProcessors.h"
#include "PoolTask.h"

#include <qcoro/qcorofuture.h>

namespace vrell {

QCoro::Task<int> SummaryThreads::choose(int reservedThreads)
{
    QFuture<std::optional<double>> measuring = runOnPool([] { return IdleProcessors().measure(); });
    const std::optional<double> idle = co_await measuring;
    co_return EngineThreadPolicy::summaryThreads(reservedThreads, idle);
}

} // namespace vrell
