/*
 * Drives MeetingDetectionCore through scripted time lines and checks the offers and endings each
 * step returns. Time is passed in as a number of seconds, so no test waits for a real clock. run()
 * feeds each Step to update() or resume() and compares the complete list of decisions, so a step
 * that lists none asserts that nothing happened. The core keeps its state from step to step and
 * across run() calls within a test, so the order of steps matters.
 */
#include "Meetings/MeetingDetectionCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vrell {
namespace {

using Decision = MeetingDetectionCore::Decision;

const MeetingApp &app(const char *bundleID)
{
    // The comparison is exact, so scenarios must spell identifiers as the catalogue does; a
    // misspelt one throws instead of comparing against a wrong application.
    for (const auto &app : MeetingApp::catalog()) {
        if (app.bundleID == QLatin1String(bundleID))
            return app;
    }
    throw std::logic_error("not in the catalogue");
}

// The number is the process, and the two flags are input and then output. Chrome's input and
// output come from different processes, 50 and 51.
ProcessReading zoomTalking{"us.zoom.xos", 40, true, false};
ProcessReading zoomPlaying{"us.zoom.xos", 40, false, true};
ProcessReading chromeListening{"com.google.Chrome", 50, true, false};
ProcessReading chromePlaying{"com.google.Chrome", 51, false, true};
ProcessReading firefoxInCall{"org.mozilla.firefox", 60, true, true};

// One step of a scenario: what the owner passes and which decisions come
// back, written as (kind, bundle identifier, sequence).
struct Expected {
    Decision::Kind kind;
    const char *bundleID;
    std::uint64_t sequence;
};

// Members are filled in order, so a step that sets resume must also write out its overrides and
// decisions, as in "{}, {}, true".
struct Step {
    double now;
    std::vector<ProcessReading> readings;
    QHash<QString, bool> overrides = {};
    std::vector<Expected> decisions = {};
    bool resume = false;
};

class MeetingDetection : public ::testing::Test {
protected:
    void run(const std::vector<Step> &steps)
    {
        for (const auto &step : steps) {
            const auto decisions = step.resume ? core.resume(step.now, step.readings, step.overrides)
                                               : core.update(step.now, step.readings, step.overrides);
            std::vector<Decision> expected;
            // The epoch is read from the core after the step, so the same helper works after a
            // reset has changed it.
            for (const auto &e : step.decisions)
                expected.push_back({e.kind, MeetingDetectedCall{core.epoch(), e.sequence, app(e.bundleID)}});
            EXPECT_EQ(decisions, expected) << "at " << step.now;
        }
    }

    // Activity must last 3 seconds before an offer, and 20 quiet seconds end a call. The times in
    // the scenarios follow from these two values.
    MeetingDetectionCore core{MeetingApp::catalog(), QUuid::createUuid(), 3.0, 20.0};
};

constexpr auto offer = Decision::Kind::offerNotes;
constexpr auto ended = Decision::Kind::callEnded;

TEST_F(MeetingDetection, DeclaresANativeCallAfterThreeSecondsOfInput)
{
    // Input starts at 100.0, so 102.9 is a tenth too early and 103.0 is due. The step at 200.0
    // shows that a running call is not offered again.
    run({
        {100.0, {zoomTalking}},
        {101.5, {zoomTalking}},
        {102.9, {zoomTalking}},
        {103.0, {zoomTalking}, {}, {{offer, "us.zoom.xos", 1}}},
        {200.0, {zoomTalking}},
    });
    ASSERT_EQ(core.activeCalls().size(), 1u);
    EXPECT_EQ(core.activeCalls().front().app, app("us.zoom.xos"));
}

TEST_F(MeetingDetection, NeedsInputForNativeApplicationsAndInputWithOutputForBrowsers)
{
    // Chrome has had input since 0.0, but its debounce starts when output joins at 20.0, which
    // puts the offer at 23.0. Output alone gives Zoom none.
    run({
        {0.0, {zoomPlaying, chromeListening}},
        {10.0, {zoomPlaying, chromeListening}},
        // Output from another process of the same browser completes it.
        {20.0, {zoomPlaying, chromeListening, chromePlaying}},
        {23.0, {zoomPlaying, chromeListening, chromePlaying}, {}, {{offer, "com.google.Chrome", 1}}},
    });
}

TEST_F(MeetingDetection, OneQuietStepRestartsTheStartDebounce)
{
    // The quiet step at 2.0 discards the first two seconds. Counting starts over at 2.5, so 5.0 is
    // too early and 5.5 is due.
    run({
        {0.0, {zoomTalking}},
        {2.0, {}},
        {2.5, {zoomTalking}},
        {5.0, {zoomTalking}},
        {5.5, {zoomTalking}, {}, {{offer, "us.zoom.xos", 1}}},
    });
}

TEST_F(MeetingDetection, EndsACallAfterTwentyQuietSecondsUnlessActivityReturns)
{
    // Activity at 29.0 comes 19 seconds into the quiet and cancels it. The next quiet starts at
    // 30.0 and ends the call at 50.0, once.
    run({
        {0.0, {zoomTalking}},
        {3.0, {zoomTalking}, {}, {{offer, "us.zoom.xos", 1}}},
        {10.0, {}},
        {29.0, {zoomTalking}},
        {30.0, {}},
        {49.9, {}},
        {50.0, {}, {}, {{ended, "us.zoom.xos", 1}}},
        {80.0, {}},
    });
    EXPECT_TRUE(core.activeCalls().empty());
}

TEST_F(MeetingDetection, SwitchingAnApplicationOffEndsItsCallAtOnce)
{
    const QHash<QString, bool> off{{"US.ZOOM.XOS", false}};
    // Switching off skips the 20-second grace. Time spent switched off does not count towards a
    // new offer: the debounce starts at 11.0, so the second call is due at 14.0. The empty
    // overrides there show that an application without an entry counts as on.
    run({
        {0.0, {zoomTalking}},
        {3.0, {zoomTalking}, {}, {{offer, "us.zoom.xos", 1}}},
        {4.0, {zoomTalking}, off, {{ended, "us.zoom.xos", 1}}},
        {10.0, {zoomTalking}, off},
        {11.0, {zoomTalking}, {{"us.zoom.xos", true}}},
        {14.0, {zoomTalking}, {}, {{offer, "us.zoom.xos", 2}}},
    });
}

TEST_F(MeetingDetection, MatchesBundleIdentifiersWithoutCase)
{
    // Two spellings and two process numbers are one application, so the debounce begun at 0.0
    // carries on.
    run({
        {0.0, {{"US.Zoom.XOS", 1, true, false}}},
        {3.0, {{"us.zoom.xos", 2, true, false}}, {}, {{offer, "us.zoom.xos", 1}}},
    });
    const MeetingApp lower{"us.zoom.xos", "Other Zoom", MeetingApp::Kind::native};
    const MeetingApp upper{"US.ZOOM.XOS", "Zoom", MeetingApp::Kind::native};
    const MeetingDetectionCore deduplicated({lower, upper}, QUuid::createUuid(), 3.0, 20.0);
    // The first of two entries that differ in case is kept, along with its display name.
    EXPECT_EQ(deduplicated.apps(), std::vector<MeetingApp>{lower});
    EXPECT_EQ(core.apps().size(), 12u);
}

TEST_F(MeetingDetection, ReportsSimultaneousDecisionsInCatalogueOrder)
{
    // Firefox is read first, yet Zoom gets sequence 1: numbering follows the catalogue, not the
    // readings.
    run({
        {0.0, {firefoxInCall, zoomTalking}},
        {3.0, {firefoxInCall, zoomTalking}, {}, {{offer, "us.zoom.xos", 1}, {offer, "org.mozilla.firefox", 2}}},
    });
}

TEST_F(MeetingDetection, RestartsPendingTimesWhenTheClockGoesBack)
{
    // Going from 50.0 back to 10.0 moves the pending start to 10.0, so the offer is due at 13.0
    // rather than 53.0.
    run({
        {50.0, {zoomTalking}},
        {10.0, {zoomTalking}},
        {12.9, {zoomTalking}},
        {13.0, {zoomTalking}, {}, {{offer, "us.zoom.xos", 1}}},
    });
}

TEST_F(MeetingDetection, ReanchorsDebouncesAndGracesAfterAWake)
{
    // Firefox falls quiet at 4.0 and Chrome starts at 5.0. Resuming at 600.0 restarts both waits
    // from there, giving 603.0 for the offer and 620.0 for the ending.
    run({
        {0.0, {zoomTalking, firefoxInCall}},
        {3.0, {zoomTalking, firefoxInCall}, {}, {{offer, "us.zoom.xos", 1}, {offer, "org.mozilla.firefox", 2}}},
        {4.0, {zoomTalking}},
        {5.0, {zoomTalking, chromeListening, chromePlaying}},
        // Asleep from 6 to 600: neither the grace nor the debounce counts it.
        {600.0, {zoomTalking, chromeListening, chromePlaying}, {}, {}, true},
        {602.9, {zoomTalking, chromeListening, chromePlaying}},
        {603.0, {zoomTalking, chromeListening, chromePlaying}, {}, {{offer, "com.google.Chrome", 3}}},
        {619.9, {zoomTalking, chromeListening, chromePlaying}},
        {620.0, {zoomTalking, chromeListening, chromePlaying}, {}, {{ended, "org.mozilla.firefox", 2}}},
    });
}

TEST_F(MeetingDetection, TellsTheNextDeadline)
{
    EXPECT_EQ(core.nextDeadline(), std::nullopt);
    run({
        {0.0, {zoomTalking}},
        {3.0, {zoomTalking}, {}, {{offer, "us.zoom.xos", 1}}},
        {5.0, {}},
        {10.0, {firefoxInCall}},
    });
    // Zoom's grace runs from 5.0 to 25.0 and Firefox's debounce from 10.0 to 13.0; the earlier one
    // is reported.
    EXPECT_EQ(core.nextDeadline(), 13.0);
    run({{13.0, {firefoxInCall}, {}, {{offer, "org.mozilla.firefox", 2}}}});
    EXPECT_EQ(core.nextDeadline(), 25.0);
    run({{15.0, {zoomTalking, firefoxInCall}}});
    // Zoom's return cancels its grace, and running calls with no wait pending need no deadline.
    EXPECT_EQ(core.nextDeadline(), std::nullopt);
}

TEST_F(MeetingDetection, ResetEndsEveryCallAndOpensANewEpoch)
{
    run({
        {0.0, {firefoxInCall, zoomTalking}},
        {3.0, {firefoxInCall, zoomTalking}, {}, {{offer, "us.zoom.xos", 1}, {offer, "org.mozilla.firefox", 2}}},
    });
    // This is a copy, so the reset cannot change it.
    const auto before = core.activeCalls();
    const QUuid oldEpoch = core.epoch();
    const auto decisions = core.reset();
    ASSERT_EQ(decisions.size(), 2u);
    EXPECT_EQ(decisions[0], Decision::callEnded(before[0]));
    EXPECT_EQ(decisions[1], Decision::callEnded(before[1]));
    EXPECT_NE(core.epoch(), oldEpoch);
    // Sequences start again from 1 after a reset, so it is the new epoch that tells the next call
    // from the old one with the same number.
    EXPECT_EQ(core.sequence(), 0u);
    EXPECT_EQ(core.lastNow(), std::nullopt);
    EXPECT_EQ(core.nextDeadline(), std::nullopt);

    run({
        {1.0, {zoomTalking}},
        {4.0, {zoomTalking}, {}, {{offer, "us.zoom.xos", 1}}},
    });
    EXPECT_NE(core.activeCalls().front(), before[0]);
    EXPECT_EQ(core.activeCalls().front().epoch, core.epoch());
}

TEST_F(MeetingDetection, IgnoresStepsWithoutAUsableTime)
{
    run({{7.0, {zoomTalking}}});
    for (const double now : {-1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_TRUE(core.update(now, {zoomTalking}, {}).empty());
        EXPECT_TRUE(core.resume(now, {zoomTalking}, {}).empty());
        EXPECT_EQ(core.lastNow(), 7.0);
    }
    // The rejected steps left the debounce alone as well: it still counts from 7.0.
    run({{10.0, {zoomTalking}, {}, {{offer, "us.zoom.xos", 1}}}});
    MeetingDetectionCore fresh(MeetingApp::catalog(), QUuid::createUuid(), 3.0, 20.0);
    // Minus zero compares equal to zero, so unlike -1.0 it is a usable time and is recorded.
    EXPECT_TRUE(fresh.update(-0.0, {zoomTalking}, {}).empty());
    EXPECT_EQ(fresh.lastNow(), 0.0);
}

TEST_F(MeetingDetection, IgnoresApplicationsOutsideTheCatalogue)
{
    run({
        {0.0, {{"org.example.recorder", 5, true, true}}},
        {60.0, {{"org.example.recorder", 5, true, true}}},
    });
    // An unknown application does not even start a debounce.
    EXPECT_EQ(core.nextDeadline(), std::nullopt);
}

} // namespace
} // namespace vrell
