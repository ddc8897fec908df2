// The CPU time both meeting tracks cost per second of audio, in two runs:
// 1. A minute of 48 kHz stereo input on both tracks at once, through the
//    capture streams the meeting uses, in the pieces the sound server really
//    delivers: a microphone's in the 85 ms fragments it is asked for, each of
//    two players' in the 360-frame pieces the monitor of a low-latency
//    player hands over whatever fragment is asked for.
// 2. The "others" track recorded for real, through the platform's recording
//    of other applications, from a private PulseAudio daemon on which two
//    players with 10 ms of buffering play: what reading the sound server's
//    pieces costs comes on top of converting them.
// Goal: under 1 % of one core for both tracks together, and for the real
// recording of two players.
// Usage: vrell-bench-meeting-capture [seconds of audio]

#include "MeetingCapture/MeetingCaptureStream.h"
#include "MeetingCapture/SystemAudioMix.h"
#include "MeetingCapture/SystemAudioTap.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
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
constexpr std::size_t microphoneFrames = 4096;
constexpr std::size_t playerFrames = 360;
// Audio a track may run ahead of its conversion, well under the stream's limit.
constexpr std::size_t leadFrames = 4 * microphoneFrames;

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

    // `tone` holds ten buffers of `bufferFrames`.
    bool feed(HostTime epoch, std::size_t buffers, std::size_t bufferFrames, const std::vector<float> &tone)
    {
        for (std::size_t index = 0; index < buffers; ++index) {
            {
                std::unique_lock guard(m_lock);
                // A mix holds its last moments back, and a piece of its sum, on top.
                const double allowed = double(leadFrames)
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

// Ten pieces of a stereo tone, reused: the conversion sees real signal.
std::vector<float> toneOf(std::size_t pieceFrames)
{
    std::vector<float> tone(10 * pieceFrames * 2);
    for (std::size_t frame = 0; frame < 10 * pieceFrames; ++frame)
        tone[2 * frame] = tone[2 * frame + 1] = float(
            0.5 * std::sin(2 * std::numbers::pi * 440 * double(frame) / inputRate));
    return tone;
}

bool convert(double seconds)
{
    const auto context = MeetingCaptureContext::startingNow(QUuid::createUuid(), QStringLiteral("bench"));
    Track you(context, MeetingTrack::you, 0);
    Track others(context, MeetingTrack::others, 2);
    const auto microphoneTone = toneOf(microphoneFrames);
    const auto playerTone = toneOf(playerFrames);

    const double cpuBefore = cpuSeconds();
    std::atomic<bool> youFine = false;
    std::thread youFeeder([&] {
        youFine = you.feed(context.epochHostTime, std::size_t(seconds * inputRate / double(microphoneFrames)),
                           microphoneFrames, microphoneTone);
    });
    const bool othersFine = others.feed(context.epochHostTime, std::size_t(seconds * inputRate / double(playerFrames)),
                                        playerFrames, playerTone);
    youFeeder.join();
    const double cpu = cpuSeconds() - cpuBefore;
    if (!youFine || !othersFine)
        return false;
    std::printf("converted: %.1f s per track (48 kHz stereo in; %zu and %zu samples out at 16 kHz)\n", seconds,
                you.outputFrames(), others.outputFrames());
    std::printf("  CPU for both tracks: %.3f s, %.3f %% of one core (goal: under 1 %%)\n", cpu, 100 * cpu / seconds);
    return true;
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The real recording of two players on a private sound server.
bool recordFromTheSoundServer(double seconds)
{
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    qputenv("HOME", runtime.path().toLocal8Bit());
    qunsetenv("PULSE_SERVER");
    if (!run(QStringLiteral("pulseaudio"),
             {QStringLiteral("-n"), QStringLiteral("--daemonize=yes"), QStringLiteral("--exit-idle-time=-1"),
              QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=nul"), QStringLiteral("-L"),
              QStringLiteral("module-native-protocol-unix")})) {
        std::fprintf(stderr, "pulseaudio did not start\n");
        return false;
    }
    while (!run(QStringLiteral("pactl"), {QStringLiteral("info")}))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const QString tonePath = runtime.filePath(QStringLiteral("tone.wav"));
    run(QStringLiteral("sox"),
        {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"), QStringLiteral("2"),
         tonePath, QStringLiteral("synth"), QString::number(seconds + 3), QStringLiteral("sine"),
         QStringLiteral("440")});

    std::atomic<std::size_t> samples = 0;
    std::atomic<bool> failed = false;
    SystemAudioTap tap(
        MeetingCaptureContext::startingNow(QUuid::createUuid(), QStringLiteral("bench")),
        [&](MeetingPCMChunk chunk) { samples += chunk.samples.size(); }, [](float) {},
        [&](const MeetingCaptureError &error) {
            std::fprintf(stderr, "capture failed: %s\n", error.what());
            failed = true;
        });
    tap.start().waitForFinished();
    std::vector<std::unique_ptr<QProcess>> players;
    for (int player = 0; player < 2; ++player) {
        players.push_back(std::make_unique<QProcess>());
        players.back()->start(QStringLiteral("paplay"),
                              {QStringLiteral("--device=nul"), QStringLiteral("--latency-msec=10"), tonePath});
    }
    // Past the players' start, then a stretch of steady playing.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpuBefore = cpuSeconds();
    const std::size_t samplesBefore = samples;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = cpuSeconds() - cpuBefore;
    const double recorded = double(samples - samplesBefore) / 16000;
    for (auto &player : players) {
        player->kill();
        player->waitForFinished();
    }
    tap.stop().waitForFinished();
    run(QStringLiteral("pactl"), {QStringLiteral("exit")});
    if (failed)
        return false;
    std::printf("recorded from the sound server: two players with 10 ms of buffering, %.1f s of track in %.1f s\n",
                recorded, seconds);
    std::printf("  CPU of the whole process: %.3f s, %.3f %% of one core (goal: under 1 %%)\n", cpu,
                100 * cpu / seconds);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    return convert(seconds) && recordFromTheSoundServer(seconds) ? 0 : 2;
}
