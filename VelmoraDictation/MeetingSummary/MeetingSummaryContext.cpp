/*
 * Ends an unwanted run with CancelledError, looking at the token both before and after the awaited
 * question.
 */
#include "MeetingSummaryContext.h"

namespace vrell {

QCoro::Task<void> MeetingSummaryContext::check(CancellationToken token) const
{
    token.throwIfCancelled();
    // An unset isCurrent counts as no longer current; calling an empty std::function would throw
    // std::bad_function_call instead.
    if (accountID.isEmpty() || !isCurrent)
        throw CancelledError();
    auto asking = isCurrent();
    const bool current = co_await std::move(asking);
    if (!current)
        throw CancelledError();
    token.throwIfCancelled();
}

} // namespace vrell
