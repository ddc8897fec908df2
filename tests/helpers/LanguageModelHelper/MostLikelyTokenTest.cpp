#include "MostLikelyToken.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using vrell::helper::mostLikelyToken;

namespace {

int32_t firstHighest(const std::vector<float> &logits)
{
    return int32_t(std::max_element(logits.begin(), logits.end()) - logits.begin());
}

} // namespace

// The choice is the first of the highest logits wherever it lies: in any
// lane of the vector compares, in the tail they leave, tied with others
// before or after it, or among logits a mask made minus infinity.
TEST(MostLikelyTokenTest, ChoosesTheFirstOfTheHighestLogits)
{
    const float masked = -INFINITY;
    struct Case {
        const char *what;
        std::vector<float> logits;
        int32_t expected;
    };
    std::vector<float> wide(151936, 0.5f);
    wide[70001] = 3;
    wide[151935] = 3;
    std::vector<float> tail(37, -1);
    tail[35] = 2;
    std::vector<float> tiedAcrossLanes(64, 0);
    tiedAcrossLanes[49] = 1;
    tiedAcrossLanes[18] = 1;
    tiedAcrossLanes[33] = 1;
    std::vector<float> tailTiesLanes(40, 0);
    tailTiesLanes[5] = 4;
    tailTiesLanes[38] = 4;
    const Case cases[] = {
        {"one logit", {1.5f}, 0},
        {"the first of equal logits", std::vector<float>(48, 0.25f), 0},
        {"a large vocabulary's first peak", wide, 70001},
        {"in the tail after the lanes", tail, 35},
        {"tied in several lanes", tiedAcrossLanes, 18},
        {"a tie between a lane and the tail", tailTiesLanes, 5},
        {"everything masked but one", {masked, masked, masked, -7, masked}, 3},
        {"everything masked", std::vector<float>(20, masked), 0},
    };
    for (const Case &test : cases)
        EXPECT_EQ(mostLikelyToken(test.logits.data(), int32_t(test.logits.size())), test.expected) << test.what;

    std::mt19937 random(11);
    std::normal_distribution<float> logit(0, 2);
    for (int32_t size = 1; size < 300; size += 7) {
        std::vector<float> logits(static_cast<size_t>(size));
        for (float &value : logits)
            value = std::round(logit(random));
        EXPECT_EQ(mostLikelyToken(logits.data(), size), firstHighest(logits)) << "size " << size;
    }
}
