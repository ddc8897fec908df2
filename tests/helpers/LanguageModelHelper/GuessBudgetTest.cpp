#include "GuessBudget.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using vrell::helper::GuessBudget;

// A reply of forty forced stretches of six tokens, each after ten free
// steps: how many tokens it guesses when `keeps` says how many of a guess
// of n stand.
TEST(GuessBudgetTest, AReplyGoesOnGuessingOnlyWhileItsGuessesPay)
{
    constexpr size_t stretch = 6;
    constexpr int stretches = 40;
    constexpr int freeSteps = 10;
    const struct {
        const char *name;
        std::function<size_t(size_t guess, int index)> keeps;
        bool pays;
    } cases[] = {
        {"every guess refused", [](size_t, int) { return size_t(0); }, false},
        {"one token in twenty stands", [](size_t, int index) { return size_t(index % 20 == 0 ? 1 : 0); }, false},
        {"every guess stands", [](size_t guess, int) { return guess; }, true},
        {"the last token of each refused", [](size_t guess, int) { return guess - 1; }, true},
        {"refused at first, then standing", [](size_t guess, int index) { return index < 2 ? 0 : guess; }, true},
    };
    for (const auto &each : cases) {
        GuessBudget budget;
        size_t guessed = 0;
        size_t kept = 0;
        int batches = 0;
        int steps = 0;
        for (int index = 0; index < stretches; ++index) {
            for (int free = 0; free < freeSteps; ++free, ++steps)
                budget.record(0, 0);
            const size_t guess = std::min(budget.allowance(), stretch);
            if (guess == 0)
                continue;
            const size_t stood = each.keeps(guess, index);
            budget.record(guess, stood);
            guessed += guess;
            kept += stood;
            ++batches;
            ++steps;
        }
        const size_t forced = stretch * stretches;
        if (each.pays)
            EXPECT_GE(guessed, forced * 3 / 4) << each.name << ": " << guessed;
        else
            EXPECT_LE(guessed, forced / 3) << each.name << ": " << guessed;
        // Whatever the model refuses costs the reply at most a step and a
        // hundredth of a step a step.
        const double cost = batches * GuessBudget::batchCost + double(guessed) * GuessBudget::tokenCost;
        EXPECT_LE(cost - double(kept), 1.0 + steps * GuessBudget::stepCredit + 1e-9) << each.name;
    }
}
