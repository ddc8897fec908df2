#include "MostLikelyToken.h"

namespace vrell::helper {

[[gnu::target_clones("avx2", "default")]] int32_t mostLikelyToken(const float *logits, int32_t count)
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

} // namespace vrell::helper
