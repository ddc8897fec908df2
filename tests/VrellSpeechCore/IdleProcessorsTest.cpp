/*
 * Exercises the estimate of how many processors stand idle, a sum of idle shares taken from two
 * readings of the kernel's counters. The first tests hand two made-up texts straight to the static
 * calculation; a later one injects a reader and a wait into the object, to see that a measurement
 * reads, waits and reads again. The last runs on the machine's own counters and can therefore only
 * check bounds.
 */
#include "IdleProcessors.h"

#include <deque>
#include <gtest/gtest.h>

namespace vrell {
namespace {

// /proc/stat as the kernel writes it: the sum line, then one line per
// processor (user nice system idle iowait irq softirq steal guest
// guest_nice), then other counters.
std::string procStat(const std::vector<std::string> &processors)
{
    // The sum line is the same in every reading and does not add up to the processors below it, so
    // the expected results can only come from the numbered lines.
    std::string text = "cpu  9000 10 2000 50000 300 0 40 0 0 0\n";
    for (size_t index = 0; index < processors.size(); ++index)
        text += "cpu" + std::to_string(index) + " " + processors[index] + "\n";
    return text + "intr 123456 0 0\nctxt 998877\nbtime 1766100000\nprocs_running 3\n";
}

TEST(IdleProcessorsTest, CountsEachAllowedProcessorByItsIdleShare)
{
    // The idle share is the growth of idle plus iowait over the growth of all columns up to steal.
    // For the fourth processor that is 50 / (50 + 50) = 0.5; its 7 guest ticks must stay out of
    // the total, because the kernel already counts them as user time.
    const std::string before = procStat({"100 0 50 1000 10 0 0 0 0 0", "200 0 50 900 0 0 0 0 0 0",
                                         "300 5 20 800 0 0 0 0 0 0", "400 0 0 700 0 0 0 0 0 0"});
    // 100 ticks each: the first idle throughout (part of it waiting on the
    // disk), the second busy throughout, the third half busy and the fourth
    // half stolen by the hypervisor.
    const std::string after = procStat({"100 0 50 1090 20 0 0 0 0 0", "290 0 60 900 0 0 0 0 0 0",
                                        "340 5 30 850 0 0 0 0 0 0", "400 0 0 750 0 0 0 50 7 0"});
    // Shares add up over the allowed processors: 1.0 + 0.0 + 0.5 + 0.5 = 2.0 for all four. One
    // listed processor is enough for an answer, so {1, 9} gives 0.0, while no listed processor at
    // all gives no value.
    const struct {
        const char *situation;
        std::vector<int> allowed;
        std::optional<double> idle;
    } cases[] = {
        {"all four", {0, 1, 2, 3}, 2.0},          {"the idle one only", {0}, 1.0},
        {"the busy one only", {1}, 0.0},          {"a busy one outside the affinity", {0, 2}, 1.5},
        {"stolen time counts as busy", {3}, 0.5}, {"processors the kernel does not list", {7, 8}, std::nullopt},
        {"one listed and one not", {1, 9}, 0.0},  {"nothing allowed", {}, std::nullopt},
    };
    for (const auto &situation : cases) {
        const std::optional<double> idle = IdleProcessors::between(before, after, situation.allowed);
        ASSERT_EQ(idle.has_value(), situation.idle.has_value()) << situation.situation;
        if (idle) {
            EXPECT_DOUBLE_EQ(*idle, *situation.idle) << situation.situation;
        }
    }
}

TEST(IdleProcessorsTest, UnreadableOrStillCountersTellNothing)
{
    const std::string stat = procStat({"100 0 50 1000 10 0 0 0 0 0", "200 0 50 900 0 0 0 0 0 0"});
    const struct {
        const char *situation;
        std::string before;
        std::string after;
    } cases[] = {
        {"no file", "", ""},
        {"the second reading failed", stat, ""},
        {"the counters did not move", stat, stat},
        {"a processor went offline and came back", stat, procStat({"1 0 0 5 0 0 0 0 0 0", "2 0 0 4 0 0 0 0 0 0"})},
        {"garbage", "cpu0 many few\ncpu1\n", "cpu0 more fewer\n"},
    };
    for (const auto &situation : cases)
        EXPECT_FALSE(IdleProcessors::between(situation.before, situation.after, {0, 1}).has_value())
            << situation.situation;
    // A kernel that writes fewer columns (no steal time) is still read.
    EXPECT_DOUBLE_EQ(*IdleProcessors::between("cpu0 10 0 10 100 0 0 0\n", "cpu0 10 0 30 180 0 0 0\n", {0}), 0.8);
}

TEST(IdleProcessorsTest, MeasuresOverTheWindowItWaits)
{
    // The first processor gains 10 busy and 10 idle ticks, the second 20 busy ones, so the sum is
    // 0.5 + 0.0.
    std::deque<std::string> readings{procStat({"0 0 0 100 0 0 0 0 0 0", "0 0 0 100 0 0 0 0 0 0"}),
                                     procStat({"10 0 0 110 0 0 0 0 0 0", "20 0 0 100 0 0 0 0 0 0"})};
    std::vector<std::chrono::milliseconds> waited;
    const IdleProcessors processors(
        [&readings] {
            std::string next = readings.front();
            readings.pop_front();
            return next;
        },
        [&waited](std::chrono::milliseconds window) { waited.push_back(window); }, {0, 1});
    const std::optional<double> idle = processors.measure(std::chrono::milliseconds(150));
    ASSERT_TRUE(idle.has_value());
    EXPECT_DOUBLE_EQ(*idle, 0.5);
    EXPECT_EQ(waited, std::vector{std::chrono::milliseconds(150)});
    // Both readings are used up, so the measurement read exactly twice around its one wait.
    EXPECT_TRUE(readings.empty());
}

TEST(IdleProcessorsTest, TheRealCountersGiveAnAnswerWithinTheMachine)
{
    // The window has to be long enough for the tick counters to move, since still counters give no
    // value.
    const std::optional<double> idle = IdleProcessors().measure(std::chrono::milliseconds(50));
    ASSERT_TRUE(idle.has_value());
    EXPECT_GE(*idle, 0.0);
    EXPECT_LE(*idle, double(IdleProcessors::allowedProcessors().size()) + 1e-9);
}

} // namespace
} // namespace vrell
