/*
 * Measures idle processors on a pool thread, then derives all three team values from that one
 * reading; reservedThreads affects only the prompt's count.
 */
#include "SummaryThreads.h"

#include "EngineThreadPolicy.h"
#include "IdleProcessors.h"
#include "PoolTask.h"

#include <qcoro/qcorofuture.h>

namespace vrell {

QCoro::Task<SummaryTeam> SummaryThreads::choose(int reservedThreads)
{
    QFuture<std::optional<double>> measuring = runOnPool([] { return IdleProcessors().measure(); });
    const std::optional<double> idle = co_await measuring;
    // A missing reading is passed on for the policy to handle.
    co_return SummaryTeam{EngineThreadPolicy::summaryThreads(reservedThreads, idle),
                          EngineThreadPolicy::summaryReplyThreads(idle), EngineThreadPolicy::summarySpins(idle)};
}

} // namespace vrell
