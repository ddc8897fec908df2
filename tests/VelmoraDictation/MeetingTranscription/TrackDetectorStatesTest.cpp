/*
 * Checks that a detector step which throws leaves its track's state as it was before the step,
 * whether the step was to continue that state or to start afresh. A scripted stream answers with
 * the number of steps since its last reset, so the returned number shows which state a step ran
 * on. One int in the test, shared by reference with the streams the factory makes, arms the next
 * failure.
 */
#include "MeetingTranscription/TrackDetectorStates.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vrell {
namespace {

// Test double of the detector library's stream, whose failures this machine
// cannot cause: its state counts the steps since its last reset, and a step
// it is told to fail changes nothing.
struct ScriptedStream {
    explicit ScriptedStream(int &failingSteps)
        : failingSteps(failingSteps)
    {
    }

    void reset() { steps = 0; }
    std::vector<float> windowProbabilities(std::span<const float>)
    {
        if (failingSteps > 0) {
            --failingSteps;
            throw std::runtime_error("The detector failed.");
        }
        return {float(++steps)};
    }

    int &failingSteps;
    int steps = 0;
};

TEST(TrackDetectorStatesTest, AFailedStepKeepsTheTracksStateFromBeforeIt)
{
    const std::vector<float> frame(4096, 0.1f);
    const struct {
        const char *name;
        bool freshFailingStep;
    } cases[] = {
        {"a step from a fresh state", true},
        {"a step continuing the state", false},
    };
    for (const auto &failing : cases) {
        SCOPED_TRACE(failing.name);
        // Declared before the states, because their streams hold a reference to it and must be
        // gone first.
        int failingSteps = 0;
        TrackDetectorStates<ScriptedStream> states(
            [&failingSteps] { return std::make_unique<ScriptedStream>(failingSteps); });
        for (int step = 0; step < 3; ++step)
            states.step(MeetingTrack::you, frame, false);
        EXPECT_EQ(states.step(MeetingTrack::others, frame, false), std::vector<float>{1}) << "each track its own";

        failingSteps = 1;
        // With the flag true the failing step starts afresh, yet the next step must still give 4:
        // a reset that outlived the failure would give 1.
        EXPECT_THROW(states.step(MeetingTrack::you, frame, failing.freshFailingStep), std::runtime_error);
        EXPECT_EQ(states.step(MeetingTrack::you, frame, false), std::vector<float>{4}) << "three steps, then this one";
        EXPECT_EQ(states.step(MeetingTrack::you, frame, true), std::vector<float>{1});
        EXPECT_EQ(states.step(MeetingTrack::you, frame, false), std::vector<float>{2});
        EXPECT_EQ(states.step(MeetingTrack::others, frame, false), std::vector<float>{2}) << "untouched by the other";
    }
}

} // namespace
} // namespace vrell
