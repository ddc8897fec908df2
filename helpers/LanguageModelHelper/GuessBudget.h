#pragma once

#include <cstddef>

namespace vrell::helper {

// How many tokens of the text a grammar forces a reply may guess next. A
// guess is evaluated in one batch with the token before it: the batch costs
// more than a step of one token, and each guessed token the model then makes
// the same choice for saves a whole step of its own; the tokens after the
// first refused are thrown away. What a batch costs beside a step depends on
// the machine: on a quiet one a batch whose guess of n tokens is refused
// costs about 1.2 + 0.4 n steps, beside other work, where a step mostly
// waits, hardly more than one (vrell-bench-forced-tokens prices them). So
// each guess is charged what it took, in steps of the reply's own pace, and
// a reply guesses only as far as its guesses, were every guessed token
// refused at the quiet price, would cost at most one step more than they
// saved so far, and a hundredth of a step more for each step taken: guesses
// that stand (a trained model writing a draft's keys) go on, guesses the
// model refuses (random weights, or a key tokenized otherwise than the
// model writes it) soon stop where batches are dear, and a short one now
// and then lets guessing come back where guesses stand again.
class GuessBudget {
public:
    // A guess's dearest price beyond a step: the batch's share and each
    // guessed token's, in steps.
    static constexpr double batchCost = 0.2;
    static constexpr double tokenCost = 0.4;
    // What each step gives back.
    static constexpr double stepCredit = 0.01;

    // The tokens the next guess may have; 0 for none.
    size_t allowance() const;
    // A step of one token that took `seconds`.
    void recordStep(double seconds);
    // A batch with a guess of `guessed` tokens, of which the first `kept`
    // stood, that took `seconds`.
    void recordGuess(size_t guessed, size_t kept, double seconds);

private:
    // What a batch that took `seconds` costs beyond a step.
    double costInSteps(double seconds) const;

    // Steps the guesses saved less what they cost, with one step of credit.
    double m_balance = 1.0;
    // A guess made before the first step (a reply's opening key), charged
    // at the quiet price until a step's pace is known.
    double m_earlyCharge = 0;
    double m_earlySeconds = 0;
    // The reply's steps of one token so far and their time.
    int m_steps = 0;
    double m_stepSeconds = 0;
};

} // namespace vrell::helper
