#pragma once

#include <cstdint>

namespace vrell::helper {

// The token of the highest logit among `count`, the lowest of them on a tie,
// as std::max_element gives it. That compares one logit at a time: half a
// millisecond over a large vocabulary at every reply step, which the
// runtime's threads wait through. This keeps lanes of running maxima that
// vector instructions compare side by side, about twenty times faster.
int32_t mostLikelyToken(const float *logits, int32_t count);

} // namespace vrell::helper
