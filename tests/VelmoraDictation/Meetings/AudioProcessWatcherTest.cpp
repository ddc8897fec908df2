/*
 * Checks the watcher's logic on a fake process list, without a sound server. The tests set
 * processes and failures in the state shared with the fake, call its changed function as the
 * server would, and count starts and reads. The watcher reads once on start and once for each
 * burst of notices, after a delay of 50 ms; its generation tells one start from another. Waits
 * that expect nothing last 300 ms, six times that delay.
 */
#include "Meetings/AudioProcessWatcher.h"
#include "FakeAudioProcessList.h"
#include "Platform/AudioProcessList.h"
#include "WaitForEvent.h"

#include <QTest>
#include <gtest/gtest.h>

namespace vrell {
namespace {

using namespace std::chrono_literals;
using State = AudioProcessWatcher::State;

// The two Zoom processes differ in number and in use: the call both records and plays, the helper
// only plays.
const AudioProcess zoomCall{4100, "zoom", "", "", true, true};
const AudioProcess zoomHelper{4000, "zoom", "", "", false, true};
const AudioProcess player{5000, "paplay", "", "", false, true};

class AudioProcessWatcherTest : public ::testing::Test {
protected:
    AudioProcessWatcherTest()
    {
        watcher.onReadings = [this](const std::vector<ProcessReading> &list) { readings.push_back(list); };
        watcher.onStateChange = [this](const State &state) { states.push_back(state); };
    }

    // Shared with the fake, which the watcher owns, so a test can still steer it and read its
    // counters. Declared before the watcher, whose initialiser uses it.
    std::shared_ptr<testing::FakeAudioProcessList::State> backend =
        std::make_shared<testing::FakeAudioProcessList::State>();
    AudioProcessWatcher watcher{std::make_unique<testing::FakeAudioProcessList>(backend), 50ms};
    std::vector<std::vector<ProcessReading>> readings;
    std::vector<State> states;
};

TEST_F(AudioProcessWatcherTest, ReportsTheFirstListAtOnceAndStartsOnlyOnce)
{
    backend->processes = {player, zoomCall, zoomHelper};
    watcher.start();
    watcher.start();
    // Sorted by application and then by process number, whatever order the list had: 4000 comes
    // before 4100 although it was given last.
    const std::vector<ProcessReading> expected{
        {"paplay", 5000, false, true},
        {"us.zoom.xos", 4000, false, true},
        {"us.zoom.xos", 4100, true, true},
    };
    EXPECT_EQ(readings, std::vector<std::vector<ProcessReading>>{expected});
    EXPECT_EQ(states, (std::vector<State>{{State::Kind::watching, {}}}));
    // The second start changes nothing: no second list, no second state and no new generation.
    EXPECT_EQ(backend->starts, 1);
    EXPECT_EQ(watcher.generation(), 1u);
}

TEST_F(AudioProcessWatcherTest, IsUnsupportedWithoutASoundServer)
{
    backend->serverReachable = false;
    watcher.start();
    EXPECT_EQ(states, (std::vector<State>{{State::Kind::unsupported, {}}}));
    EXPECT_EQ(backend->reads, 0);
    // No handler is left with the fake, so no notice can reach a watcher that is not watching.
    EXPECT_FALSE(backend->changed);
}

TEST_F(AudioProcessWatcherTest, ReadsOnceForABurstOfNotices)
{
    watcher.start();
    ASSERT_EQ(readings.size(), 1u);
    backend->processes = {zoomCall};
    for (int notice = 0; notice < 10; ++notice)
        backend->changed();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return readings.size() == 2; }));
    EXPECT_EQ(readings.back(), (std::vector<ProcessReading>{{"us.zoom.xos", 4100, true, true}}));
    EXPECT_FALSE(vrell::testing::waitWithin([&] { return readings.size() > 2; }, 300));
    // One read from the start and one for the ten notices together.
    EXPECT_EQ(backend->reads, 2);
}

TEST_F(AudioProcessWatcherTest, DropsNoticesFromAnEarlierStart)
{
    watcher.start();
    // A copy, because the next start puts another handler in its place. It plays a notice that was
    // already on its way when the watcher stopped.
    const auto earlierNotice = backend->changed;
    watcher.stop();
    earlierNotice();
    EXPECT_FALSE(vrell::testing::waitWithin([&] { return backend->reads > 1; }, 300));

    watcher.start();
    // The second read belongs to the new start. The old notice must not add a third even though
    // the watcher is watching again, while a notice through the new handler must.
    ASSERT_EQ(backend->reads, 2);
    earlierNotice();
    EXPECT_FALSE(vrell::testing::waitWithin([&] { return backend->reads > 2; }, 300));
    backend->changed();
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return backend->reads == 3; }));
}

TEST_F(AudioProcessWatcherTest, StopCancelsAPendingRead)
{
    watcher.start();
    backend->changed();
    // Makes sure there is a read to cancel; without it the checks after stop() would pass for no
    // reason.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return watcher.isReadPending(); }));
    watcher.stop();
    EXPECT_FALSE(watcher.isReadPending());
    EXPECT_FALSE(vrell::testing::waitWithin([&] { return backend->reads > 1; }, 300));
    EXPECT_EQ(watcher.state(), State{});
}

TEST_F(AudioProcessWatcherTest, TellsFailuresWithTheirMessages)
{
    struct Case {
        std::optional<int> startFailure;
        std::optional<int> readFailure;
        std::optional<int> stopFailure;
        QString message;
    };
    const std::vector<Case> cases{
        {3, std::nullopt, std::nullopt, "Meeting activity could not be read (CoreAudio 3)."},
        {std::nullopt, 6, std::nullopt, "Meeting activity could not be read (CoreAudio 6)."},
        {std::nullopt, 6, 15,
         "Meeting activity could not be read (CoreAudio 6). Meeting activity could not be read (CoreAudio 15)."},
    };
    for (const auto &c : cases) {
        auto state = std::make_shared<testing::FakeAudioProcessList::State>();
        state->startFailure = c.startFailure;
        state->readFailure = c.readFailure;
        state->stopFailure = c.stopFailure;
        AudioProcessWatcher failing(std::make_unique<testing::FakeAudioProcessList>(state), 50ms);
        std::vector<ProcessReading> told;
        failing.onReadings = [&](const std::vector<ProcessReading> &list) { told = list; };
        failing.start();
        EXPECT_EQ(failing.state(), State::failed(c.message));
        // The start counts as one generation and the failure as another, so notices from the
        // failed start are out of date.
        EXPECT_EQ(failing.generation(), 2u);
        EXPECT_TRUE(told.empty());
    }
}

TEST_F(AudioProcessWatcherTest, TellsOnlyChangesOfState)
{
    // Stopping a watcher that never started leaves its state as it was, so nothing is told.
    watcher.stop();
    EXPECT_TRUE(states.empty());
    watcher.start();
    backend->stopFailure = 15;
    watcher.stop();
    backend->stopFailure.reset();
    // The failed stop left the state at failed, so a second stop that succeeds is a change and is
    // told as stopped.
    watcher.stop();
    const std::vector<State> expected{
        {State::Kind::watching, {}},
        State::failed("Meeting activity could not be read (CoreAudio 15)."),
        {State::Kind::stopped, {}},
    };
    EXPECT_EQ(states, expected);
}

TEST_F(AudioProcessWatcherTest, NamesProcessesByTheirCatalogueApplication)
{
    // A process found in the catalogue takes that application's identifier: bwrap through its
    // sandbox id, firefox-esr through its executable. Outside the catalogue its own application id
    // is used, as for 500, then the executable's name, as for 400. Process 300 has no name at all
    // and is left out.
    const std::vector<AudioProcess> processes{
        {700, "bwrap", "", "com.slack.Slack", true, false},
        {600, "firefox-esr", "", "", true, true},
        {500, "recorder", "org.example.Recorder", "", true, false},
        {400, "arecord", "", "", true, false},
        {300, "", "", "", true, true},
    };
    const std::vector<ProcessReading> expected{
        {"arecord", 400, true, false},
        {"com.tinyspeck.slackmacgap", 700, true, false},
        {"org.example.Recorder", 500, true, false},
        {"org.mozilla.firefox", 600, true, true},
    };
    EXPECT_EQ(AudioProcessWatcher::readings(processes), expected);
}

} // namespace
} // namespace vrell
