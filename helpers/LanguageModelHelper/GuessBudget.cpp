#include "GuessBudget.h"

#include <cmath>

namespace vrell::helper {

size_t GuessBudget::allowance() const
{
    const double room = m_balance - batchCost;
    return room > 0 ? size_t(std::floor(room / tokenCost + 1e-9)) : 0;
}

void GuessBudget::record(size_t guessed, size_t kept)
{
    m_balance += stepCredit;
    if (guessed > 0)
        m_balance += double(kept) - batchCost - double(guessed) * tokenCost;
}

} // namespace vrell::helper
