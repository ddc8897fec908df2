#include "GuessBudget.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <tuple>

using vrell::helper::GuessBudget;

// A reply of forty forced stretches of six tokens, each before ten free
// steps of 10 ms: how many tokens it guesses when `keeps` says how many of
// a guess of n stand, on a machine where a batch guessing n tokens takes
// `batchSteps(n)` steps.
TEST(GuessBudgetTest, AReplyGoesOnGuessingOnlyWhileItsGuessesPay)
{
    constexpr size_t stretch = 6;
    constexpr int stretches = 40;
    constexpr int freeSteps = 10;
    constexpr double step = 0.010;
    const std::function<double(size_t)> quiet = [](size_t guess) { return 1.2 + 0.4 * double(guess); };
    const std::function<double(size_t)> busy = [](size_t guess) { return 1.0 + 0.03 * double(guess); };
    const struct {
        const char *name;
        std::function<double(size_t)> batchSteps;
        std::function<size_t(size_t guess, int index)> keeps;
        bool pays;
    } cases[] = {
        {"quiet, every guess refused", quiet, [](size_t, int) { return size_t(0); }, false},
        {"quiet, one token in twenty stands", quiet, [](size_t, int index) { return size_t(index % 20 == 0); }, false},
        {"quiet, the first of each guess stands", quiet, [](size_t guess, int) { return std::min(guess, size_t(1)); },
         false},
        {"quiet, every guess stands", quiet, [](size_t guess, int) { return guess; }, true},
        {"quiet, the last token of each refused", quiet, [](size_t guess, int) { return guess - 1; }, true},
        {"quiet, refused at first, then standing", quiet, [](size_t guess, int index) { return index < 2 ? 0 : guess; },
         true},
        {"busy, the first of each guess stands", busy, [](size_t guess, int) { return std::min(guess, size_t(1)); },
         true},
        {"busy, the opening guess refused, then the first of each stands", busy,
         [](size_t guess, int index) { return index == 0 ? 0 : std::min(guess, size_t(1)); }, true},
    };
    for (const auto &each : cases) {
        GuessBudget budget;
        size_t guessed = 0;
        size_t kept = 0;
        double cost = 0;
        int steps = 0;
        // The reply opens with a forced stretch, as a draft does with its
        // first key, before any step shows the machine's pace.
        for (int index = 0; index < stretches; ++index) {
            const size_t guess = std::min(budget.allowance(), stretch);
            if (guess > 0) {
                const size_t stood = each.keeps(guess, index);
                budget.recordGuess(guess, stood, each.batchSteps(guess) * step);
                guessed += guess;
                kept += stood;
                cost += each.batchSteps(guess) - 1;
                ++steps;
            }
            for (int free = 0; free < freeSteps; ++free, ++steps)
                budget.recordStep(step);
        }
        const size_t forced = stretch * stretches;
        if (each.pays)
            EXPECT_GE(guessed, forced * 3 / 4) << each.name << ": " << guessed;
        else
            EXPECT_LE(guessed, forced / 2) << each.name << ": " << guessed;
        // Whatever the model refuses costs the reply at most a step and a
        // hundredth of a step a step.
        EXPECT_LE(cost - double(kept), 1.0 + steps * GuessBudget::stepCredit + 1e-9) << each.name;
    }
}

// A reply's opening guess comes before any step shows the machine's pace:
// once one does, the guess is charged what it took at that pace.
TEST(GuessBudgetTest, AnOpeningGuessIsChargedAtTheReplysOwnPace)
{
    constexpr double step = 0.010;
    for (const auto &[name, batchSteps, guessesOn] :
         {std::tuple{"beside other work", 1.06, true}, std::tuple{"on a quiet machine", 2.0, false}}) {
        GuessBudget budget;
        budget.recordGuess(2, 0, batchSteps * step);
        budget.recordStep(step);
        EXPECT_EQ(budget.allowance() > 0, guessesOn) << name;
    }
}
