#pragma once

#include <cstddef>

namespace vrell::helper {

// How many tokens of the text a grammar forces a reply may guess next. A
// guess is evaluated in one batch with the token before it: the batch costs
// more than a step of one token, by a part of a step and a part more for
// each guessed token, and each guessed token the model then makes the same
// choice for saves a whole step of its own; the tokens after the first
// refused are thrown away. A reply guesses only as far as its guesses, were
// every guessed token refused, would cost at most one step more than they
// saved so far, and a hundredth of a step more for each step taken: guesses
// that stand (a trained model writing a draft's keys) go on, guesses the
// model refuses (random weights, or a key tokenized otherwise than the model
// writes it) soon stop, and a short one now and then lets guessing come back
// where guesses stand again.
class GuessBudget {
public:
    // What a batch with a guess costs beyond a step, and each guessed token
    // in it, in steps: on a quiet machine, where a batch is dearest, a batch
    // whose guess of n tokens is refused costs about 1.2 + 0.4 n steps
    // (vrell-bench-forced-tokens prices them); beside other work, where a
    // step mostly waits, hardly more than one.
    static constexpr double batchCost = 0.2;
    static constexpr double tokenCost = 0.4;
    // What each step gives back.
    static constexpr double stepCredit = 0.01;

    // The tokens the next guess may have; 0 for none.
    size_t allowance() const;
    // A step that guessed `guessed` tokens (0 for a step of one token) of
    // which the first `kept` stood.
    void record(size_t guessed, size_t kept);

private:
    // Steps the guesses saved less what they cost, with one step of credit.
    double m_balance = 1.0;
};

} // namespace vrell::helper
