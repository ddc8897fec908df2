// Converts a minute of 48 kHz stereo input on both meeting tracks at once,
// through the capture streams the meeting uses, and prints the CPU time spent
// per second of audio. The "others" track mixes two players first, as when
// two other applications play at once. Goal: under 1 % of one core for both
// tracks together.
// Usage: vrell-bench-meeting-capture [seconds of audio]

#include "MeetingCapture/MeetingCaptureStream.h"
#include "MeetingCapture/SystemAudioMix.h"

#include <QUuid>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

namespace {

using namespace vrell;

constexpr double inputRate = 48000;
constexpr std::size_t bufferFrames = 4096;
// Buffers a track may run ahead of its conversion, well under the stream's limit.
constexpr std::size_t lead = 4;

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Feeds one track, through a mix of `players` players when there are any,
// and counts what comes out.
class Track {
public:
    Track(const MeetingCaptureContext &context, MeetingTrack track, int players)
        : m_players(players)
        , m_stream(
              context, track,
              [this](MeetingPCMChunk chunk) {
                  std::lock_guard guard(m_lock);
                  m_outputFrames += chunk.samples.size();
                  m_changed.notify_all();
              },
              [](float) {},
              [this](const MeetingCaptureError &error) {
                  std::fprintf(stderr, "capture failed: %s\n", error.what());
                  std::lock_guard guard(m_lock);
                  m_failed = true;
                  m_changed.notify_all();
              })
        , m_mix([this](const CapturedAudio &buffer, HostTime hostTime) { m_stream.submit(buffer, hostTime); })
    {
    }

    bool feed(HostTime epoch, std::size_t buffers, const std::vector<float> &tone)
    {
        for (std::size_t index = 0; index < buffers; ++index) {
            {
                std::unique_lock guard(m_lock);
                // A mix holds its last moments back, and a piece of its sum, on top.
                const double allowed = double(lead * bufferFrames)
                    + (m_players > 0 ? (SystemAudioMix::holdBack + SystemAudioMix::shortestPiece) * inputRate : 0);
                const auto behind = [&] {
                    const double converted = double(m_outputFrames) * inputRate / 16000;
                    return double(index) * double(bufferFrames) - converted > allowed;
                };
                m_changed.wait(guard, [&] { return m_failed || !behind(); });
                if (m_failed)
                    return false;
            }
            const std::size_t offset = (index % 10) * bufferFrames * 2;
            const CapturedAudio buffer{std::span(tone).subspan(offset, bufferFrames * 2), 2, inputRate};
            const double start = double(index * bufferFrames) / inputRate;
            const HostTime hostTime = epoch + HostTime(std::llround(start * 1e9));
            if (m_players == 0)
                m_stream.submit(buffer, hostTime);
            for (int player = 0; player < m_players; ++player)
                m_mix.add(SystemAudioPlayer(player), buffer, hostTime);
        }
        m_mix.flush();
        m_stream.stop().waitForFinished();
        std::lock_guard guard(m_lock);
        return !m_failed;
    }

    std::size_t outputFrames()
    {
        std::lock_guard guard(m_lock);
        return m_outputFrames;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::size_t m_outputFrames = 0;
    bool m_failed = false;
    const int m_players;
    MeetingCaptureStream m_stream;
    SystemAudioMix m_mix;
};

} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    const auto buffers = std::size_t(seconds * inputRate / double(bufferFrames));
    // Ten buffers of a stereo tone, reused: the conversion sees real signal.
    std::vector<float> tone(10 * bufferFrames * 2);
    for (std::size_t frame = 0; frame < 10 * bufferFrames; ++frame)
        tone[2 * frame] = tone[2 * frame + 1] = float(
            0.5 * std::sin(2 * std::numbers::pi * 440 * double(frame) / inputRate));

    const auto context = MeetingCaptureContext::startingNow(QUuid::createUuid(), QStringLiteral("bench"));
    Track you(context, MeetingTrack::you, 0);
    Track others(context, MeetingTrack::others, 2);

    const double cpuBefore = cpuSeconds();
    std::atomic<bool> youFine = false;
    std::thread youFeeder([&] { youFine = you.feed(context.epochHostTime, buffers, tone); });
    const bool othersFine = others.feed(context.epochHostTime, buffers, tone);
    youFeeder.join();
    const double cpu = cpuSeconds() - cpuBefore;

    if (!youFine || !othersFine)
        return 1;
    const double audioSeconds = double(buffers * bufferFrames) / inputRate;
    std::printf("audio per track: %.1f s (48 kHz stereo in, %zu and %zu samples out at 16 kHz)\n", audioSeconds,
                you.outputFrames(), others.outputFrames());
    std::printf("CPU for both tracks: %.3f s, %.3f %% of one core (goal: under 1 %%)\n", cpu, 100 * cpu / audioSeconds);
    return 0;
}
