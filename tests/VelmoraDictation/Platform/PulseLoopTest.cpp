#include "Platform/Linux/PulseLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <numeric>
#include <optional>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vrell {
namespace {

using namespace std::chrono_literals;

// What a callback on the loop's thread hands to a thread waiting for it.
struct Handed {
    PulseLoop *loop = nullptr;
    std::vector<int> values;
    std::thread::id ranOn;
    bool done = false;
};

TEST(PulseLoop, ACallbackRunsOnTheLoopsThreadUnderItsLockAndWakesAWaiter)
{
    PulseLoop loop;
    loop.start();
    Handed handed;
    handed.loop = &loop;
    loop.lock();
    pa_mainloop_api *api = loop.api();
    api->defer_new(
        api,
        [](pa_mainloop_api *api, pa_defer_event *event, void *data) {
            auto *handed = static_cast<Handed *>(data);
            api->defer_free(event);
            handed->values = {1, 2, 3};
            handed->ranOn = std::this_thread::get_id();
            handed->done = true;
            handed->loop->signal();
        },
        &handed);
    while (!handed.done)
        loop.wait();
    EXPECT_EQ(handed.values, (std::vector<int>{1, 2, 3}));
    EXPECT_NE(handed.ranOn, std::this_thread::get_id());
    loop.unlock();
}

// A descriptor written a byte at a time, read by the loop whenever it
// looks, counting its looks.
struct Reader {
    PulseLoop *loop = nullptr;
    int descriptor = -1;
    int bytes = 0;
    int looks = 0;
};

// Writes `bytes` bytes one at a time, a little apart, as a stream of small
// pieces comes.
bool trickle(int descriptor, int bytes)
{
    for (int written = 0; written < bytes; ++written) {
        if (::write(descriptor, "x", 1) != 1)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

TEST(PulseLoop, WithAPaceItLooksForNewsAtMostOncePerPace)
{
    constexpr auto pace = 50ms;
    constexpr int bytes = 60;
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_NONBLOCK), 0);
    PulseLoop loop(pace);
    Reader reader;
    reader.loop = &loop;
    reader.descriptor = pipe[0];
    pa_mainloop_api *api = loop.api();
    pa_io_event *watch = api->io_new(
        api, pipe[0], PA_IO_EVENT_INPUT,
        [](pa_mainloop_api *, pa_io_event *, int descriptor, pa_io_event_flags_t, void *data) {
            auto *reader = static_cast<Reader *>(data);
            ++reader->looks;
            char buffer[256];
            for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;)
                reader->bytes += int(got);
            reader->loop->signal();
        },
        &reader);
    loop.start();
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(trickle(pipe[1], bytes));
    loop.lock();
    while (reader.bytes < bytes)
        loop.wait();
    const auto elapsed = std::chrono::steady_clock::now() - began;
    // A look when the loop starts, then at most one per pace.
    EXPECT_LE(reader.looks, 2 + int(elapsed / pace)) << "over " << elapsed / 1ms << " ms";
    api->io_free(watch);
    loop.unlock();
    ::close(pipe[0]);
    ::close(pipe[1]);
}

// What the reader's looks brought, handed on whenever the loop caught up.
struct Handing {
    PulseLoop *loop = nullptr;
    int read = 0;
    int pending = 0;
    std::vector<int> handed;
    int lateLooks = 0;
    int droppedRuns = 0;
};

// Whatever one look reads is handed on before the loop waits again: no look
// finds the last one's bytes still pending, and every byte is handed on
// without another look to push it out. A handler that drops itself never
// runs again, and the others still run.
TEST(PulseLoop, WhatALookBringsIsHandedOnBeforeTheLoopWaitsAgain)
{
    constexpr int bytes = 40;
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_NONBLOCK), 0);
    PulseLoop loop(20ms);
    Handing handing;
    handing.loop = &loop;
    pa_mainloop_api *api = loop.api();
    pa_io_event *watch = api->io_new(
        api, pipe[0], PA_IO_EVENT_INPUT,
        [](pa_mainloop_api *, pa_io_event *, int descriptor, pa_io_event_flags_t, void *data) {
            auto *handing = static_cast<Handing *>(data);
            if (handing->pending > 0)
                ++handing->lateLooks;
            char buffer[256];
            for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;) {
                handing->pending += int(got);
                handing->read += int(got);
            }
            handing->loop->signal();
        },
        &handing);
    loop.lock();
    std::optional<PulseLoop::CaughtUpHandlers::iterator> once;
    once = loop.whenCaughtUp([&] {
        ++handing.droppedRuns;
        loop.drop(*once);
    });
    loop.whenCaughtUp([&] {
        if (handing.pending == 0)
            return;
        handing.handed.push_back(std::exchange(handing.pending, 0));
    });
    loop.unlock();
    loop.start();
    ASSERT_TRUE(trickle(pipe[1], bytes));
    loop.lock();
    // The lock comes back only once the loop waits again.
    while (handing.read < bytes)
        loop.wait();
    EXPECT_EQ(std::accumulate(handing.handed.begin(), handing.handed.end(), 0), bytes);
    EXPECT_EQ(handing.lateLooks, 0);
    EXPECT_EQ(handing.droppedRuns, 1);
    api->io_free(watch);
    loop.unlock();
    ::close(pipe[0]);
    ::close(pipe[1]);
}

} // namespace
} // namespace vrell
