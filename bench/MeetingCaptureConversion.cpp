// The CPU time both meeting tracks cost per second of audio, in two runs:
// 1. A minute of 48 kHz stereo input on both tracks at once, through the
//    capture streams the meeting uses, in the buffers the platform really
//    hands over: a microphone's in the 85 ms fragments it is asked for, each
//    of two players' in the runs of a tenth of a second that one look of the
//    paced connection gathers from the hundreds of small pieces a monitor of
//    a low-latency player hands over.
// 2. The "others" track recorded for real, through the platform's recording
//    of other applications, from a private PulseAudio daemon on which two,
//    then four, players with 10 ms of buffering play: what reading the sound
//    server's pieces costs comes on top of converting them. Beside our
//    process's CPU time stands the sound server's, over the same window,
//    against a window of the same players without the recording; the rounds
//    alternate which window comes first, and each figure has the machine's
//    load beside it.
// Goal: under 1 % of one core for both tracks together, and for the real
// recording of two and of four players.
// Usage: vrell-bench-meeting-capture [seconds of audio] [rounds]
// (the seconds of the real recording are split over the rounds).

#include "MeetingCapture/MeetingCaptureStream.h"
#include "MeetingCapture/SystemAudioMix.h"
#include "MeetingCapture/SystemAudioTap.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <numbers>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace vrell;

constexpr double inputRate = 48000;
constexpr std::size_t microphoneFrames = 4096;
constexpr std::size_t playerFrames = 4800;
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

QString runForOutput(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(-1);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The machine's load over the last minute, printed beside each figure: the
// machine may be shared.
double loadAverage()
{
    double load = 0;
    if (std::FILE *file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = 0;
        std::fclose(file);
    }
    return load;
}

// A private sound server with a null sink "nul", in a runtime folder of
// its own, and the CPU time it has used.
class PrivateSoundServer {
public:
    PrivateSoundServer()
    {
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        qputenv("HOME", m_runtime.path().toLocal8Bit());
        qunsetenv("PULSE_SERVER");
        if (!run(QStringLiteral("pulseaudio"),
                 {QStringLiteral("-n"), QStringLiteral("--daemonize=yes"), QStringLiteral("--exit-idle-time=-1"),
                  QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=nul"), QStringLiteral("-L"),
                  QStringLiteral("module-native-protocol-unix")}))
            return;
        while (!run(QStringLiteral("pactl"), {QStringLiteral("info")}))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QFile pidFile(m_runtime.filePath(QStringLiteral("pulse/pid")));
        if (pidFile.open(QIODevice::ReadOnly))
            m_pid = pidFile.readAll().trimmed().toInt();
    }
    ~PrivateSoundServer()
    {
        if (m_pid > 0)
            run(QStringLiteral("pactl"), {QStringLiteral("exit")});
    }
    PrivateSoundServer(const PrivateSoundServer &) = delete;
    PrivateSoundServer &operator=(const PrivateSoundServer &) = delete;

    bool isRunning() const { return m_pid > 0; }
    QString filePath(const QString &name) const { return m_runtime.filePath(name); }

    // User and system time of the daemon, from its /proc entry.
    double cpuSeconds() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_pid));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray line = stat.readAll();
        // The fields after the parenthesised command name; utime and stime
        // are the 14th and 15th of the whole line.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return 0;
        return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
    }

    int playbackStreams() const
    {
        return int(runForOutput(QStringLiteral("pactl"),
                                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")})
                       .count(QLatin1Char('\n')));
    }

private:
    QTemporaryDir m_runtime;
    qint64 m_pid = 0;
};

// CPU time over one window, of this process and of the sound server.
struct CpuWindow {
    double ours = 0;
    double server = 0;
};

CpuWindow measureWindow(const PrivateSoundServer &server, double seconds)
{
    const double oursBefore = cpuSeconds();
    const double serverBefore = server.cpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return {cpuSeconds() - oursBefore, server.cpuSeconds() - serverBefore};
}

// What recording costs beside the same players left alone, summed over rounds.
struct RecordingCost {
    double seconds = 0;
    double ours = 0;
    double serverRecording = 0;
    double serverIdle = 0;
    double track = 0;
};

double percentOf(double cpu, double seconds)
{
    return 100 * cpu / seconds;
}

// One round with `count` low-latency players: a window of the server with
// the players alone and one with the track recording them, in the given
// order, so that a burst of other work on the machine does not always fall
// on the same one.
bool recordRound(const PrivateSoundServer &server, const QString &tone, int count, double seconds, bool idleFirst,
                 RecordingCost &cost)
{
    std::vector<std::unique_ptr<QProcess>> players;
    for (int player = 0; player < count; ++player) {
        players.push_back(std::make_unique<QProcess>());
        players.back()->start(QStringLiteral("paplay"),
                              {QStringLiteral("--device=nul"), QStringLiteral("--latency-msec=10"), tone});
    }
    while (server.playbackStreams() < count)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Past the players' start.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    std::atomic<std::size_t> samples = 0;
    std::atomic<bool> failed = false;
    CpuWindow idle;
    CpuWindow recording;
    double recorded = 0;
    if (idleFirst)
        idle = measureWindow(server, seconds);
    {
        SystemAudioTap tap(
            MeetingCaptureContext::startingNow(QUuid::createUuid(), QStringLiteral("bench")),
            [&](MeetingPCMChunk chunk) { samples += chunk.samples.size(); }, [](float) {},
            [&](const MeetingCaptureError &error) {
                std::fprintf(stderr, "capture failed: %s\n", error.what());
                failed = true;
            });
        tap.start().waitForFinished();
        // Past the recording's start: its joining and the first pieces.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const std::size_t samplesBefore = samples;
        recording = measureWindow(server, seconds);
        recorded = double(samples - samplesBefore) / 16000;
        tap.stop().waitForFinished();
    }
    if (!idleFirst)
        idle = measureWindow(server, seconds);
    for (auto &player : players) {
        player->kill();
        player->waitForFinished();
    }
    if (failed)
        return false;
    cost.seconds += seconds;
    cost.ours += recording.ours;
    cost.serverRecording += recording.server;
    cost.serverIdle += idle.server;
    cost.track += recorded;
    std::printf("  %d players, round (load %.1f): %.1f s of track in %.1f s; ours %.3f %%; sound server %.3f %% "
                "recording, %.3f %% with the players alone\n",
                count, loadAverage(), recorded, seconds, percentOf(recording.ours, seconds),
                percentOf(recording.server, seconds), percentOf(idle.server, seconds));
    std::fflush(stdout);
    return true;
}

// The real recording of two and of four players on a private sound server,
// in interleaved rounds.
bool recordFromTheSoundServer(double seconds, int rounds)
{
    PrivateSoundServer server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "pulseaudio did not start\n");
        return false;
    }
    const QString tonePath = server.filePath(QStringLiteral("tone.wav"));
    // Long enough for both windows of a round and the starts around them.
    run(QStringLiteral("sox"),
        {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"), QStringLiteral("2"),
         tonePath, QStringLiteral("synth"), QString::number(2 * seconds + 10), QStringLiteral("sine"),
         QStringLiteral("440")});

    constexpr std::array counts{2, 4};
    std::array<RecordingCost, counts.size()> costs{};
    std::printf("recorded from the sound server: players with 10 ms of buffering, %d rounds of %.1f s\n", rounds,
                seconds);
    for (int round = 0; round < rounds; ++round)
        for (std::size_t index = 0; index < counts.size(); ++index)
            if (!recordRound(server, tonePath, counts[index], seconds, (round + int(index)) % 2 == 0, costs[index]))
                return false;
    for (std::size_t index = 0; index < counts.size(); ++index) {
        const RecordingCost &cost = costs[index];
        std::printf("%d players (load %.1f): %.1f s of track in %.1f s\n", counts[index], loadAverage(), cost.track,
                    cost.seconds);
        std::printf("  CPU of the whole process: %.3f s, %.3f %% of one core (goal: under 1 %%)\n", cost.ours,
                    percentOf(cost.ours, cost.seconds));
        std::printf("  the sound server's extra while recording: %+.3f %% of one core (%.3f %% recording, %.3f %% "
                    "with the players alone)\n",
                    percentOf(cost.serverRecording - cost.serverIdle, cost.seconds),
                    percentOf(cost.serverRecording, cost.seconds), percentOf(cost.serverIdle, cost.seconds));
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    return convert(seconds) && recordFromTheSoundServer(seconds / rounds, rounds) ? 0 : 2;
}
