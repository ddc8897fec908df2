#pragma once

#include <chrono>

namespace vrell::testing {

// How many times slower a sanitizer build runs our code: 1 in a release
// build. A test that repeats work to meet a race often enough repeats it
// fewer times there.
double buildSlowdown();

// How many times longer than on a quiet machine's release build work may
// take here: a sanitizer build runs our code several times slower, and on a
// machine with more runnable threads than processors each gets its share.
// Measured at each call, since the load changes while the suite runs.
double waitScale();

// A bound a wait must keep (`quiet`, what it needs on a quiet release
// build with room to spare), scaled by waitScale(). Every bounded wait of
// the tests that real work (not a timer of ours) decides takes its bound
// from here; a wait with no bound to keep uses waitForEvent instead.
std::chrono::milliseconds scaledBound(std::chrono::milliseconds quiet);
int scaledMilliseconds(int quiet);

} // namespace vrell::testing
