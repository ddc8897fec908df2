/*
 * Checks the limits by arithmetic alone: whether a run is possible at all, and whether a given
 * number of parts fits.
 */
#include "MeetingSummaryBudget.h"

namespace vrell {

bool MeetingSummaryBudget::isRunnable() const
{
    return maximumModelCalls >= 1 && maximumMergeLevels >= 0 && maximumResponseTokens >= 1 && maximumDraftBytes >= 1
        && maximumChunks >= 1;
}

bool MeetingSummaryBudget::admitsParts(int parts) const
{
    if (parts < 1 || parts > maximumChunks)
        return false;
    return 2 * static_cast<long long>(parts) - 1 <= maximumModelCalls && mergeLevels(parts) <= maximumMergeLevels;
}

int MeetingSummaryBudget::mergeLevels(int parts)
{
    int levels = 0;
    // An odd part out moves up a level unpaired: 5 parts go 5, 3, 2, 1, which is three levels.
    for (int remaining = parts; remaining > 1; remaining = (remaining + 1) / 2)
        ++levels;
    return levels;
}

} // namespace vrell
