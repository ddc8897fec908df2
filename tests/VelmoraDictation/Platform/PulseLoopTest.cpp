#include "Platform/Linux/PulseLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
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
    for (int written = 0; written < bytes; ++written) {
        ASSERT_EQ(::write(pipe[1], "x", 1), 1);
        std::this_thread::sleep_for(2ms);
    }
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

} // namespace
} // namespace vrell
