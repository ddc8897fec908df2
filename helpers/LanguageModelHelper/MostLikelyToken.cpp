#include "MostLikelyToken.h"

namespace vrell::helper {
namespace {

// Written once, built twice: for the machine's vector instructions and for
// any x86-64.
[[gnu::always_inline]] inline int32_t firstOfTheHighest(const float *logits, int32_t count)
{
    if (count <= 0)
        return -1;
    constexpr int32_t lanes = 16;
    float best[lanes];
    int32_t where[lanes];
    for (int32_t lane = 0; lane < lanes; ++lane) {
        best[lane] = logits[0];
        where[lane] = 0;
    }
    int32_t index = 0;
    for (; index + lanes <= count; index += lanes) {
        for (int32_t lane = 0; lane < lanes; ++lane) {
            const float value = logits[index + lane];
            const bool higher = value > best[lane];
            best[lane] = higher ? value : best[lane];
            where[lane] = higher ? index + lane : where[lane];
        }
    }
    float bestLogit = logits[0];
    int32_t chosen = 0;
    for (int32_t lane = 0; lane < lanes; ++lane) {
        if (best[lane] > bestLogit || (best[lane] == bestLogit && where[lane] < chosen)) {
            bestLogit = best[lane];
            chosen = where[lane];
        }
    }
    for (; index < count; ++index) {
        if (logits[index] > bestLogit) {
            bestLogit = logits[index];
            chosen = index;
        }
    }
    return chosen;
}

[[gnu::target("avx2")]] int32_t firstOfTheHighestWithAvx2(const float *logits, int32_t count)
{
    return firstOfTheHighest(logits, count);
}

int32_t firstOfTheHighestAnywhere(const float *logits, int32_t count)
{
    return firstOfTheHighest(logits, count);
}

} // namespace

int32_t mostLikelyToken(const float *logits, int32_t count)
{
    // Chosen on the first call rather than by the loader, which would run the
    // choice before a sanitizer's runtime is ready.
    static const auto chosen = __builtin_cpu_supports("avx2") ? &firstOfTheHighestWithAvx2 : &firstOfTheHighestAnywhere;
    return chosen(logits, count);
}

} // namespace vrell::helper
