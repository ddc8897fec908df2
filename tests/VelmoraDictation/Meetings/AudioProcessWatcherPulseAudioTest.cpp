/*
 * Runs the watcher against a private PulseAudio daemon with real recorder and player processes. A
 * change in the sound server schedules one read after the coalescing delay, and the resulting list
 * arrives through onReadings, where the fixture collects it. Starting gives a first list at once,
 * so tests that count reads clear the collected lists first. Waits that must succeed get ten
 * seconds, while waits that must see nothing last longer than the coalescing delay.
 */
#include "Meetings/AudioProcessWatcher.h"
#include "Platform/Linux/PulseAudioProcessList.h"
#include "Platform/Linux/PulseConnection.h"
#include "PulseAudioDaemon.h"
#include "WaitForEvent.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

namespace vrell {
namespace {

using namespace std::chrono_literals;

// A sound client kept running for the test, killed at the end.
class Client {
public:
    Client(const QString &program, const QStringList &arguments)
    {
        // The recorder is given no file and writes its raw sound to standard output, which is
        // thrown away here.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(program, arguments);
        // The process id is only known once the process runs, and pid() is compared with the
        // readings.
        m_process.waitForStarted();
    }
    ~Client()
    {
        // The players read /dev/zero, which never ends, so they would not finish by themselves.
        m_process.kill();
        m_process.waitForFinished();
    }

    std::int32_t pid() const { return std::int32_t(m_process.processId()); }

private:
    QProcess m_process;
};

// The sound server's index of the first playback stream.
std::optional<std::uint32_t> firstPlaybackStream(PulseConnection &connection)
{
    // The callback writes into this local through a plain pointer, so await must not return before
    // the last callback has run.
    struct Found {
        PulseLoop *loop;
        std::optional<std::uint32_t> index;
    } found{connection.loop(), std::nullopt};
    PulseConnection::Lock lock(connection);
    connection.await(pa_context_get_sink_input_info_list(
        connection.context(),
        [](pa_context *, const pa_sink_input_info *info, int eol, void *data) {
            auto *found = static_cast<Found *>(data);
            // libpulse calls back once for each stream with eol 0, then once more with a nonzero
            // eol and no info. That last call, which also comes on an error, is the one that wakes
            // the waiting caller.
            if (eol == 0 && info && !found->index)
                found->index = info->index;
            if (eol != 0)
                found->loop->signal();
        },
        &found));
    return found.index;
}

// The sound server names a process by its executable's file, whatever link
// started it: paplay is usually a link to pacat.
const QString playerProgram = QFileInfo(QStandardPaths::findExecutable("paplay")).canonicalFilePath();
const QString playerName = QFileInfo(playerProgram).fileName();

bool has(const std::vector<ProcessReading> &list, const ProcessReading &reading)
{
    return std::find(list.begin(), list.end(), reading) != list.end();
}

class AudioProcessWatcherPulseAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running.
        if (!daemon.isRunning())
            GTEST_FAIL() << "the private PulseAudio daemon did not start";
    }

    void watch(std::chrono::milliseconds coalescingDelay)
    {
        watcher = std::make_unique<AudioProcessWatcher>(std::make_unique<PulseAudioProcessList>(), coalescingDelay);
        // Set before start(), because the first list is delivered during that call and would
        // otherwise be missed.
        watcher->onReadings = [this](const std::vector<ProcessReading> &list) { readings.push_back(list); };
        watcher->start();
        ASSERT_EQ(watcher->state().kind, AudioProcessWatcher::State::Kind::watching);
    }

    bool waitForReading(const ProcessReading &reading)
    {
        // Looks only at the newest list: a process that has since disappeared does not count.
        return vrell::testing::waitWithin([&] { return !readings.empty() && has(readings.back(), reading); }, 10000);
    }

    // Declared before the watcher, so the daemon is destroyed after it and the watcher never loses
    // its server during teardown.
    testing::PulseAudioDaemon daemon;
    std::unique_ptr<AudioProcessWatcher> watcher;
    std::vector<std::vector<ProcessReading>> readings;
};

TEST_F(AudioProcessWatcherPulseAudio, ReportsARecorderNamedLikeACallApplicationAsThatApplication)
{
    // Declared before the recorder, so the copied program is deleted only after the process
    // running it has been killed.
    QTemporaryDir folder;
    const QString zoom = folder.filePath("zoom");
    ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable("parecord"), zoom));
    watch(100ms);
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_TRUE(readings.front().empty());

    // Named otherwise, the tool needs to be told to record.
    Client recorder(zoom, {"--record", "--device=mic", "--raw"});
    // The two flags are input and output: a recorder only takes sound in.
    EXPECT_TRUE(waitForReading({"us.zoom.xos", recorder.pid(), true, false}));
}

TEST_F(AudioProcessWatcherPulseAudio, ShowsPlaybackAsOutput)
{
    watch(100ms);
    Client player(playerProgram, {"--playback", "--raw", "/dev/zero"});
    EXPECT_TRUE(waitForReading({playerName, player.pid(), false, true}));
}

TEST_F(AudioProcessWatcherPulseAudio, ReadsOnceForTenQuickChanges)
{
    Client player(playerProgram, {"--playback", "--raw", "/dev/zero"});
    // The long delay leaves room for ten changes in one read.
    watch(1000ms);
    ASSERT_TRUE(waitForReading({playerName, player.pid(), false, true}));
    PulseConnection connection;
    ASSERT_TRUE(connection.ready());
    const auto stream = firstPlaybackStream(connection);
    ASSERT_TRUE(stream);
    readings.clear();

    {
        // Sent together, the ten changes reach the watcher well within its delay.
        PulseConnection::Lock lock(connection);
        for (int change = 0; change < 10; ++change) {
            // Muting and unmuting in turn makes each request a real change: the first mutes, the
            // last unmutes.
            pa_operation *mute = pa_context_set_sink_input_mute(connection.context(), *stream, change % 2 == 0, nullptr,
                                                                nullptr);
            ASSERT_NE(mute, nullptr);
            // This drops only the caller's reference; the request itself still goes to the server.
            pa_operation_unref(mute);
        }
    }
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return readings.size() == 1; }, 10000));
    // Half a second more than the delay, so a second read scheduled by the same burst would show
    // up.
    EXPECT_FALSE(vrell::testing::waitWithin([&] { return readings.size() > 1; }, 1500));
}

TEST_F(AudioProcessWatcherPulseAudio, DropsAReadPendingFromAnEarlierStart)
{
    Client player(playerProgram, {"--playback", "--raw", "/dev/zero"});
    watch(500ms);
    ASSERT_TRUE(waitForReading({playerName, player.pid(), false, true}));
    PulseConnection connection;
    ASSERT_TRUE(connection.ready());
    const auto stream = firstPlaybackStream(connection);
    ASSERT_TRUE(stream);
    readings.clear();

    {
        PulseConnection::Lock lock(connection);
        connection.await(pa_context_set_sink_input_mute(
            connection.context(), *stream, 1,
            [](pa_context *, int, void *loop) { static_cast<PulseLoop *>(loop)->signal(); }, connection.loop()));
    }
    // The read has to be pending when the watcher stops, or the restart would have nothing to
    // drop. The 500 ms delay keeps it pending long enough to be seen.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return watcher->isReadPending(); }, 10000));
    const auto earlier = watcher->generation();
    watcher->stop();
    watcher->start();
    EXPECT_GT(watcher->generation(), earlier);
    // This one list is the new start's own first read. The wait below is three times the delay, in
    // which the earlier read would have come due.
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_FALSE(vrell::testing::waitWithin([&] { return readings.size() > 1; }, 1500));
}

TEST_F(AudioProcessWatcherPulseAudio, FailsWhenTheSoundServerGoesAway)
{
    watch(100ms);
    std::vector<AudioProcessWatcher::State> states;
    // Set after watch(), so the change to watching is not recorded and the first entry is the
    // failure.
    watcher->onStateChange = [&](const AudioProcessWatcher::State &state) { states.push_back(state); };
    ASSERT_TRUE(daemon.pactl({"exit"}));
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return !states.empty(); }, 10000));
    EXPECT_EQ(states.front().kind, AudioProcessWatcher::State::Kind::failed);
    // The number after the prefix depends on how the connection broke, so it is left out of the
    // comparison.
    EXPECT_TRUE(states.front().message.startsWith("Meeting activity could not be read (CoreAudio "))
        << states.front().message.toStdString();
}

TEST_F(AudioProcessWatcherPulseAudio, IsUnsupportedWithoutASoundServer)
{
    testing::ScopedEnvironment environment;
    // libpulse takes the server's address from this variable, so it is set before the process list
    // connects. No socket exists at that path.
    environment.set("PULSE_SERVER", "unix:/nonexistent/native");
    AudioProcessWatcher lonely(std::make_unique<PulseAudioProcessList>(), 100ms);
    lonely.start();
    EXPECT_EQ(lonely.state().kind, AudioProcessWatcher::State::Kind::unsupported);
}

} // namespace
} // namespace vrell
