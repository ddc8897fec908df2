#include "GuessBudget.h"

#include <algorithm>
#include <cmath>

namespace vrell::helper {

size_t GuessBudget::allowance() const
{
    const double room = m_balance - batchCost;
    return room > 0 ? size_t(std::floor(room / tokenCost + 1e-9)) : 0;
}

void GuessBudget::recordStep(double seconds)
{
    ++m_steps;
    m_stepSeconds += std::max(seconds, 0.0);
    m_balance += stepCredit;
}

double GuessBudget::costInSteps(size_t guessed, double seconds) const
{
    if (m_steps == 0 || m_stepSeconds <= 0)
        return batchCost + double(guessed) * tokenCost;
    return std::max(0.0, seconds / (m_stepSeconds / m_steps) - 1);
}

void GuessBudget::recordGuess(size_t guessed, size_t kept, double seconds)
{
    m_balance += stepCredit + double(kept) - costInSteps(guessed, seconds);
}

} // namespace vrell::helper
