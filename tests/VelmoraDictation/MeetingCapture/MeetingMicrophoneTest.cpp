/*
 * Exercises microphone capture at three depths: the start, pause, resume and stop states of
 * MeetingMicCapture over a fake backend, the restart rules of the configuration monitor with times
 * passed in by hand, and the real backend against a private PulseAudio daemon. With the fake, the
 * test plays the sound server, pushing buffers and errors through a shared record of runs. A
 * resume completes only later, so those tests wait or process events before looking at the state.
 * Across all of them a lost microphone must end in one clear error.
 */
#include "FakeMeetingMicrophoneBackend.h"
#include "MeetingCapture/MeetingMicCapture.h"
#include "Platform/Linux/PulseConnection.h"
#include "Platform/MeetingMicrophoneBackend.h"
#include "Platform/MeetingMicrophoneConfigurationMonitor.h"
#include "Platform/PlatformServices.h"
#include "PulseAudioDaemon.h"
#include "WaitForEvent.h"

#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>

namespace vrell {
namespace {

using State = MeetingMicCapture::State;
// One second rather than zero, because a buffer with host time zero counts as having no capture
// clock.
constexpr HostTime epoch = 1'000'000'000;

// Both counting methods lock for themselves, so that a test can poll them while the capture is
// still delivering. The vectors are read directly only under the lock or after a stop has
// finished.
struct Delivered {
    std::mutex lock;
    std::vector<MeetingPCMChunk> chunks;
    std::vector<QString> errors;

    std::size_t chunkCount()
    {
        std::lock_guard guard(lock);
        return chunks.size();
    }
    std::size_t errorCount()
    {
        std::lock_guard guard(lock);
        return errors.size();
    }
};

// Mono at 48 kHz, starting at phase zero on each call. The usual 4800 frames hold exactly 44
// cycles of 440 Hz, so buffers sent one after another still join smoothly.
std::vector<float> tone(std::size_t frames)
{
    std::vector<float> samples(frames);
    for (std::size_t frame = 0; frame < frames; ++frame)
        samples[frame] = float(0.5 * std::sin(2 * std::numbers::pi * 440 * double(frame) / 48000));
    return samples;
}

// Converts seconds on the meeting's timeline to host time: at(0.5) is 1,500,000,000.
HostTime at(double seconds)
{
    return HostTime(double(epoch) + seconds * 1e9);
}

class MeetingMicrophoneStateTest : public ::testing::Test {
protected:
    // Without an `authorized` function the start goes ahead. Each backend the factory makes shares
    // the fixture's `runs`, so one record covers the whole test whichever backend was used.
    std::unique_ptr<MeetingMicCapture> makeCapture(std::function<bool()> authorized = {})
    {
        return std::make_unique<MeetingMicCapture>(
            context,
            [this](MeetingPCMChunk chunk) {
                std::lock_guard guard(delivered.lock);
                delivered.chunks.push_back(std::move(chunk));
            },
            [](float) {},
            [this](const MeetingCaptureError &error) {
                std::lock_guard guard(delivered.lock);
                delivered.errors.push_back(error.message());
            },
            std::move(authorized), [this] { return std::make_unique<testing::FakeMeetingMicrophoneBackend>(runs); });
    }

    // Returns the message of the capture error that `call` throws, or an empty string when it
    // throws nothing, so a missing exception fails the caller's comparison. Exceptions of other
    // types pass through.
    static QString errorOf(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const MeetingCaptureError &error) {
            return error.message();
        }
        return {};
    }

    MeetingCaptureContext context{QUuid::createUuid(), QStringLiteral("account"), epoch};
    // Shared with the fake backends, so a test can still inspect a run after the capture has let
    // go of its backend.
    std::shared_ptr<testing::FakeMicrophoneRuns> runs = std::make_shared<testing::FakeMicrophoneRuns>();
    Delivered delivered;
};

// A capture is good for one start: it refuses a second one while running and again after the stop.
// A resume is refused as well unless a pause came first.
TEST_F(MeetingMicrophoneStateTest, StartsOnceOnTheChosenDevice)
{
    auto capture = makeCapture();
    capture->start(QStringLiteral("mic"));
    EXPECT_EQ(capture->state(), State::running);
    ASSERT_EQ(runs->runs.size(), 1u);
    EXPECT_EQ(runs->runs.front().deviceName, "mic");
    EXPECT_EQ(errorOf([&] { capture->start(std::nullopt); }), "Meeting microphone is already started or stopped.");
    EXPECT_EQ(errorOf([&] { capture->resume(); }), "Meeting microphone has not finished pausing.");
    capture->stop().waitForFinished();
    EXPECT_EQ(capture->state(), State::stopped);
    EXPECT_TRUE(runs->runs.front().stopped);
    EXPECT_EQ(errorOf([&] { capture->start(std::nullopt); }), "Meeting microphone is already started or stopped.");
}

TEST_F(MeetingMicrophoneStateTest, RefusesWithoutPermissionAndReportsABackendThatCannotStart)
{
    auto refused = makeCapture([] { return false; });
    EXPECT_EQ(errorOf([&] { refused->start(std::nullopt); }), MeetingCaptureError::denied().message());
    // A missing permission leaves the capture idle, unlike the backend failure below, which moves
    // it on to stopping.
    EXPECT_EQ(refused->state(), State::idle);

    // Makes the fake backend's start fail with this text, which must reach the caller unchanged.
    runs->startError = QStringLiteral("The selected microphone is unavailable.");
    auto failing = makeCapture();
    EXPECT_EQ(errorOf([&] { failing->start(QStringLiteral("gone")); }), "The selected microphone is unavailable.");
    EXPECT_EQ(failing->state(), State::stopping);
}

TEST_F(MeetingMicrophoneStateTest, ResumeWaitsForTheDrainAndKeepsTheTrackInOrder)
{
    auto capture = makeCapture();
    capture->start(std::nullopt);
    // Five buffers of 0.1 s fill the track from 0 to 0.5 s.
    for (int index = 0; index < 5; ++index)
        runs->deliver(tone(4800), at(0.1 * index));
    capture->pause();
    EXPECT_EQ(capture->state(), State::paused);
    EXPECT_TRUE(runs->runs.front().stopped);
    // The closed gate keeps a late buffer of the old run out.
    runs->deliver(tone(4800), at(0.5));

    capture->resume();
    // The resume returns before the second run exists. The old run has to drain first, or its last
    // chunks could come after the new run's first ones.
    EXPECT_EQ(capture->state(), State::resuming);
    EXPECT_EQ(runs->runs.size(), 1u);
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return capture->state() == State::running; }));
    ASSERT_EQ(runs->runs.size(), 2u);
    // Three more buffers cover 2.0 to 2.3 s, leaving the pause as a gap on the same timeline.
    for (int index = 0; index < 3; ++index)
        runs->deliver(tone(4800), at(2.0 + 0.1 * index));
    capture->stop().waitForFinished();

    EXPECT_EQ(delivered.errorCount(), 0u);
    double previousEnd = 0;
    double firstRun = 0;
    for (const auto &chunk : delivered.chunks) {
        // No chunk may begin before the previous one ended; the tiny allowance is for rounding in
        // the summed seconds.
        EXPECT_GE(chunk.start, previousEnd - 1e-9);
        EXPECT_EQ(chunk.track, MeetingTrack::you);
        previousEnd = chunk.start + double(chunk.samples.size()) / 16000;
        // Nothing was recorded between 0.5 and 2.0 s, so a start below 1.0 identifies the first
        // run.
        if (chunk.start < 1.0)
            firstRun += double(chunk.samples.size()) / 16000;
    }
    EXPECT_NEAR(firstRun, 0.5, 0.01);
    EXPECT_NEAR(previousEnd, 2.3, 0.01);
}

TEST_F(MeetingMicrophoneStateTest, APauseOrStopWhileResumingAbandonsTheRestart)
{
    auto capture = makeCapture();
    capture->start(std::nullopt);
    capture->pause();
    capture->resume();
    // Pausing again while the restart is still outstanding must win over it.
    capture->pause();
    EXPECT_EQ(capture->state(), State::paused);
    // Gives a restart already queued on this thread its chance to run. Without this the checks
    // below could pass merely because it had not happened yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(capture->state(), State::paused);
    EXPECT_EQ(runs->runs.size(), 1u);

    capture->resume();
    EXPECT_EQ(capture->state(), State::resuming);
    // The same race with a stop: the state must end as stopped, and the run count must stay at one
    // even after the queued events are processed.
    auto drained = capture->stop();
    drained.waitForFinished();
    QCoreApplication::processEvents();
    EXPECT_EQ(capture->state(), State::stopped);
    EXPECT_EQ(runs->runs.size(), 1u);
}

TEST_F(MeetingMicrophoneStateTest, ABufferWithoutACaptureClockEndsTheTrackOnce)
{
    auto capture = makeCapture();
    capture->start(std::nullopt);
    // A host time of zero marks a missing clock. The second such buffer and the backend's own
    // error are further reasons to fail, and neither may add a report.
    runs->deliver(tone(4800), 0);
    runs->deliver(tone(4800), 0);
    runs->runs.back().onError(QStringLiteral("later"));
    capture->stop().waitForFinished();
    ASSERT_EQ(delivered.errors.size(), 1u);
    EXPECT_EQ(delivered.errors.front(), "Microphone audio has no valid capture clock.");
}

TEST(MeetingMicrophoneConfigurationMonitor, RestartsAnUnchangedDeviceAtMostThreeTimesInFiveSeconds)
{
    const MeetingMicrophoneConfiguration microphone{QStringLiteral("mic"), 48000, 1};
    MeetingMicrophoneConfigurationMonitor monitor(microphone);
    int restarts = 0;
    const auto restart = [&] {
        ++restarts;
        return true;
    };
    // With the device unchanged and the second argument true there is nothing to repair, so no
    // restart is made or counted.
    monitor.changed(microphone, true, restart, 0.0);
    EXPECT_EQ(restarts, 0);
    monitor.changed(microphone, false, restart, 1.0);
    monitor.changed(microphone, false, restart, 2.0);
    monitor.changed(microphone, false, restart, 3.0);
    EXPECT_EQ(restarts, 3);
    try {
        // The restarts at 1, 2 and 3 s are all less than five seconds old here, so a fourth is
        // refused by throwing, without calling `restart`.
        monitor.changed(microphone, false, restart, 5.5);
        ADD_FAILURE() << "a fourth restart within five seconds was allowed";
    } catch (const MeetingMicrophoneError &error) {
        EXPECT_EQ(error.text(),
                  "The meeting microphone keeps disconnecting. Check the input device and start notes again.");
    }
    // The first restart has left the window.
    monitor.changed(microphone, false, restart, 6.0);
    EXPECT_EQ(restarts, 4);
}

TEST(MeetingMicrophoneConfigurationMonitor, ADifferentDeviceOrFormatOrAFailedRestartEndsTheTrack)
{
    const MeetingMicrophoneConfiguration microphone{QStringLiteral("mic"), 48000, 1};
    // The first three cases would restart successfully if asked, so their message shows that the
    // change itself ends the track. Only the last case keeps the device and lets the restart fail.
    const struct {
        const char *name;
        std::optional<MeetingMicrophoneConfiguration> current;
        bool restartWorks;
        const char *message;
    } cases[] = {
        {"gone", std::nullopt, true, "The meeting microphone changed. Choose a microphone and start notes again."},
        {"another device", MeetingMicrophoneConfiguration{QStringLiteral("usb"), 48000, 1}, true,
         "The meeting microphone changed. Choose a microphone and start notes again."},
        {"another rate", MeetingMicrophoneConfiguration{QStringLiteral("mic"), 44100, 1}, true,
         "The meeting microphone changed. Choose a microphone and start notes again."},
        {"restart fails", microphone, false,
         "The meeting microphone could not resume. Check the input device and start notes again."},
    };
    for (const auto &change : cases) {
        SCOPED_TRACE(change.name);
        // A new monitor for each case, so that no restart from an earlier one counts towards the
        // limit.
        MeetingMicrophoneConfigurationMonitor monitor(microphone);
        try {
            monitor.changed(
                change.current, false, [&] { return change.restartWorks; }, 0.0);
            // Reached only when the monitor did not throw.
            ADD_FAILURE() << "the change was accepted";
        } catch (const MeetingMicrophoneError &error) {
            EXPECT_EQ(error.text(), change.message);
        }
    }
}

// The real microphone from a private PulseAudio daemon's pipe source.
TEST(MeetingMicrophonePulseAudio, RecordsTheYouTrackAndFailsOnceWhenTheSourceIsUnloaded)
{
    testing::PulseAudioDaemon daemon;
    ASSERT_TRUE(daemon.isRunning());
    Delivered delivered;
    // Counts chunks that arrive once an error has been recorded. The consumers update it under the
    // record's lock, and it is read after the stop has finished.
    std::size_t chunksAfterFailure = 0;
    // Declared after the record its consumers refer to, so it is destroyed first. No permission
    // check or backend factory is passed, so the capture uses its defaults.
    MeetingMicCapture capture(
        MeetingCaptureContext::startingNow(QUuid::createUuid(), QStringLiteral("account")),
        [&](MeetingPCMChunk chunk) {
            std::lock_guard guard(delivered.lock);
            chunksAfterFailure += delivered.errors.empty() ? 0 : 1;
            delivered.chunks.push_back(std::move(chunk));
        },
        [](float) {},
        [&](const MeetingCaptureError &error) {
            std::lock_guard guard(delivered.lock);
            delivered.errors.push_back(error.message());
        });
    capture.start(QStringLiteral("mic"));
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return delivered.chunkCount() >= 5; }, 10'000));
    {
        std::lock_guard guard(delivered.lock);
        const auto &chunk = delivered.chunks.back();
        EXPECT_EQ(chunk.track, MeetingTrack::you);
        EXPECT_GE(chunk.start, 0.0);
        // Rules out a track of mere silence, which would satisfy the chunk count just as well.
        EXPECT_GT(*std::ranges::max_element(chunk.samples), 0.1f);
    }

    // Removing the module takes the source away in the middle of the recording. The capture must
    // report this by itself, before the stop below.
    ASSERT_TRUE(daemon.pactl({QStringLiteral("unload-module"), QStringLiteral("module-pipe-source")}));
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return delivered.errorCount() > 0; }, 10'000));
    capture.stop().waitForFinished();
    EXPECT_EQ(chunksAfterFailure, 0u);
    ASSERT_EQ(delivered.errors.size(), 1u);
    EXPECT_EQ(delivered.errors.front(), "The meeting microphone changed. Choose a microphone and start notes again.");
}

// Loads and unloads modules over a connection of its own, so that an unload
// reaches the server within a fraction of a millisecond of the call.
class ModuleControl {
public:
    std::uint32_t load(const char *name, const QString &arguments)
    {
        // The callback gets a pointer to this local, so the function has to stay in await until
        // the operation is over. The index starts as invalid and stays so if the callback never
        // sets it.
        struct Loaded {
            PulseLoop *loop;
            std::uint32_t index = PA_INVALID_INDEX;
        } loaded{m_connection.loop()};
        // PulseAudio's context may be used from this thread only while the loop is locked, for the
        // request as well as for the wait.
        PulseConnection::Lock lock(m_connection);
        m_connection.await(pa_context_load_module(
            m_connection.context(), name, arguments.toUtf8().constData(),
            [](pa_context *, std::uint32_t index, void *data) {
                auto *loaded = static_cast<Loaded *>(data);
                loaded->index = index;
                loaded->loop->signal();
            },
            &loaded));
        return loaded.index;
    }
    // Sends the request without waiting for it.
    void unload(std::uint32_t index)
    {
        PulseConnection::Lock lock(m_connection);
        // The call returns null when the request could not be issued. Dropping the reference does
        // not cancel the operation, so the unload still goes ahead.
        if (auto *operation = pa_context_unload_module(m_connection.context(), index, nullptr, nullptr))
            pa_operation_unref(operation);
    }

private:
    PulseConnection m_connection;
};

// A microphone removed while the meeting starts on it: the start either fails
// with a text fit to show or, when it won, the run ends with one report. The
// removal lands anywhere from 0 to 8 ms into the start, which takes about two.
TEST(MeetingMicrophonePulseAudio, ASourceRemovedWhileStartingFailsTheStartOrEndsTheRun)
{
    testing::PulseAudioDaemon daemon;
    ASSERT_TRUE(daemon.isRunning());
    ModuleControl modules;
    // What a failed start may say: one of these two texts exactly, or the prefix below followed by
    // a detail.
    const QStringList startFailures{QStringLiteral("The selected microphone is unavailable."),
                                    QStringLiteral("The selected microphone has no audio input.")};
    const QString startFailure = QStringLiteral("Couldn’t start the meeting microphone: ");
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        // A new name each round, so a source from an earlier round that is still going away cannot
        // be opened by mistake.
        const QString name = QStringLiteral("race%1").arg(round);
        const auto module = modules.load("module-null-source", QStringLiteral("source_name=") + name);
        ASSERT_NE(module, PA_INVALID_INDEX);
        // Atomic because the error callback may run on another thread while this one polls the
        // count.
        std::atomic<int> reports = 0;
        auto backend = PlatformServices::makeMeetingMicrophoneBackend();
        std::thread remover([&] {
            // Moves the removal 40 microseconds later each round: round 0 does not wait, round 50
            // waits 2 ms and round 199 waits 7.96 ms.
            std::this_thread::sleep_for(std::chrono::microseconds(40 * round));
            modules.unload(module);
        });
        QString thrown;
        try {
            backend->start(
                name, [](const CapturedAudio &, HostTime) {}, [&](const QString &) { ++reports; });
        } catch (const MeetingMicrophoneError &error) {
            thrown = error.text();
        }
        // The removal must have been sent before the outcome is judged, and a std::thread has to
        // be joined before it is destroyed.
        remover.join();
        // No exception means the start won the race. The source is gone or going all the same, so
        // a report has to follow.
        if (thrown.isEmpty())
            EXPECT_TRUE(vrell::testing::waitWithin([&] { return reports > 0; }, 10'000));
        else
            EXPECT_TRUE(startFailures.contains(thrown) || thrown.startsWith(startFailure)) << thrown.toStdString();
        backend->stop();
        // Checked after the stop, so that a second report made while stopping would count too.
        EXPECT_LE(reports, 1);
    }
}

} // namespace
} // namespace vrell
