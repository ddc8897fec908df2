/*
 * Keeps a balance, in steps, that guessed batches draw on and steps refill; it sets how long the
 * next guess may be.
 */
#include "GuessBudget.h"

#include <algorithm>
#include <cmath>

namespace vrell::helper {

size_t GuessBudget::allowance() const
{
    const double room = m_balance - batchCost;
    // A fresh balance of 1.0 leaves room 0.8, so 2 tokens.
    return room > 0 ? size_t(std::floor(room / tokenCost + 1e-9)) : 0;
}

void GuessBudget::recordStep(double seconds)
{
    ++m_steps;
    m_stepSeconds += std::max(seconds, 0.0);
    m_balance += stepCredit;
    if (m_earlyCharge > 0) {
        // Refunds the provisional charge and books the measured one, now that a step's pace exists
        // to divide by.
        m_balance += m_earlyCharge - costInSteps(m_earlySeconds);
        m_earlyCharge = 0;
        m_earlySeconds = 0;
    }
}

double GuessBudget::costInSteps(double seconds) const
{
    return std::max(0.0, seconds / (m_stepSeconds / m_steps) - 1);
}

void GuessBudget::recordGuess(size_t guessed, size_t kept, double seconds)
{
    m_balance += stepCredit + double(kept);
    if (m_steps > 0 && m_stepSeconds > 0) {
        m_balance -= costInSteps(seconds);
        return;
    }
    const double quietCost = batchCost + double(guessed) * tokenCost;
    m_balance -= quietCost;
    m_earlyCharge += quietCost;
    m_earlySeconds += seconds;
}

} // namespace vrell::helper
