// The "others" track recorded from a private sound server's players, and
// both tracks on devices of one to eight channels.
#include "DeliveredAudio.h"
#include "MeetingCapture/SystemAudioTap.h"
#include "Platform/MeetingMicrophoneBackend.h"
#include "Platform/PlatformServices.h"
#include "PulseAudioDaemon.h"
#include "ThreadSanitizer.h"
#include "WaitForEvent.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QAudioSink>
#include <QBuffer>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <span>

namespace vrell {
namespace {

using testing::DeliveredAudio;
using testing::errorOf;
using testing::makeTap;
using testing::tone;

// Writes `mono` as a 48 kHz stereo float recording, the same in both channels.
QString writeStereo(const QString &path, const std::vector<float> &mono)
{
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open(path.toUtf8().constData(), SFM_WRITE, &info);
    std::vector<float> stereo;
    stereo.reserve(2 * mono.size());
    for (float sample : mono)
        stereo.insert(stereo.end(), {sample, sample});
    sf_writef_float(file, stereo.data(), sf_count_t(mono.size()));
    sf_close(file);
    return path;
}

QString writeTone(const QTemporaryDir &folder, double frequency, int seconds = 6)
{
    return writeStereo(folder.filePath(QStringLiteral("tone%1-%2.wav").arg(frequency).arg(seconds)),
                       tone(std::size_t(48000 * seconds), frequency));
}

// A recording whose every moment tells where in it it is: its samples rise
// steadily from `rampLow` to `rampHigh`, so a sample of the track is a
// position in the recording, however the track resampled it.
constexpr double rampLow = 0.1;
constexpr double rampHigh = 0.9;

QString writeRamp(const QTemporaryDir &folder, int seconds)
{
    const auto frames = std::size_t(48000 * seconds);
    std::vector<float> mono(frames);
    for (std::size_t frame = 0; frame < frames; ++frame)
        mono[frame] = float(rampLow + (rampHigh - rampLow) * double(frame) / double(frames));
    return writeStereo(folder.filePath(QStringLiteral("ramp-%1.wav").arg(seconds)), mono);
}

// The positions, in seconds, of the ramp's moments the track holds from
// `from` on, in order.
std::vector<double> rampPositions(const DeliveredAudio &delivered, int seconds, double from = 0)
{
    std::vector<double> positions;
    std::lock_guard guard(delivered.lock);
    for (const auto &chunk : delivered.chunks)
        for (float sample : chunk.samples)
            if (const double position = (sample - rampLow) / (rampHigh - rampLow) * seconds;
                sample >= rampLow && sample <= rampHigh && position >= from)
                positions.push_back(position);
    std::ranges::sort(positions);
    return positions;
}

// The longest stretch of the ramp from `from` to its last moment in the track
// that the track misses.
double longestMissing(const std::vector<double> &positions, double from)
{
    double longest = 0;
    double previous = from;
    for (double position : positions) {
        longest = std::max(longest, position - previous);
        previous = position;
    }
    return longest;
}

// The amplitude of one frequency in a stretch of 16 kHz audio, by the
// Goertzel filter.
double amplitudeAt(std::span<const float> samples, double frequency)
{
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / 16000);
    double previous = 0;
    double beforePrevious = 0;
    for (float sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious
        - coefficient * previous * beforePrevious;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(samples.size());
}

// The loudest a frequency gets in any tenth of a second of the track, from
// its chunk `firstChunk` on.
double loudestAt(DeliveredAudio &delivered, double frequency, std::size_t firstChunk = 0)
{
    std::vector<float> track;
    {
        std::lock_guard guard(delivered.lock);
        for (std::size_t index = firstChunk; index < delivered.chunks.size(); ++index)
            track.insert(track.end(), delivered.chunks[index].samples.begin(), delivered.chunks[index].samples.end());
    }
    constexpr std::size_t window = 1600;
    double loudest = 0;
    for (std::size_t start = 0; start + window <= track.size(); start += window)
        loudest = std::max(loudest, amplitudeAt(std::span(track).subspan(start, window), frequency));
    return loudest;
}

// Plays a tone from this very process, as the application's own recording
// player does.
class OwnTone {
public:
    explicit OwnTone(double frequency)
    {
        QAudioFormat format;
        format.setSampleRate(48000);
        format.setChannelCount(2);
        format.setSampleFormat(QAudioFormat::Float);
        const auto mono = tone(48000 * 30, frequency);
        QByteArray bytes;
        for (float sample : mono)
            for (int channel = 0; channel < 2; ++channel)
                bytes.append(reinterpret_cast<const char *>(&sample), sizeof sample);
        m_buffer.setData(bytes);
        m_buffer.open(QIODevice::ReadOnly);
        m_sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
        m_sink->start(&m_buffer);
    }
    // Qt's sink still feeds a stream it has freed when it is destroyed
    // playing: stopped first, its queued feed finds nothing to do.
    ~OwnTone()
    {
        m_sink->stop();
        QCoreApplication::processEvents();
    }
    qint64 playedMicroseconds() const { return m_sink->processedUSecs(); }

private:
    QBuffer m_buffer;
    std::unique_ptr<QAudioSink> m_sink;
};

// Another process playing a tone on one output, buffering as much ahead as
// it asks for (the server's choice unless told).
class Player {
public:
    Player(const QString &sink, const QString &tonePath, int bufferMilliseconds = 0)
    {
        QStringList arguments{QStringLiteral("--device=") + sink, tonePath};
        if (bufferMilliseconds > 0)
            arguments << QStringLiteral("--latency-msec=%1").arg(bufferMilliseconds);
        m_process.start(QStringLiteral("paplay"), arguments);
    }
    ~Player()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool hasFinished() const { return m_process.state() == QProcess::NotRunning; }

private:
    QProcess m_process;
};

std::unique_ptr<SystemAudioTap> makeRealTap(DeliveredAudio &delivered)
{
    return makeTap(delivered, MeetingCaptureContext::startingNow(QUuid::createUuid(), "account"),
                   std::shared_ptr(PlatformServices::makeSystemAudioOutput()));
}

// The indices of the playback streams the daemon has, of every process, oldest first.
QStringList playbackStreamIndices()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    pactl.waitForFinished();
    QStringList indices;
    for (const QString &line :
         QString::fromUtf8(pactl.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        indices.append(line.section(QLatin1Char('\t'), 0, 0));
    return indices;
}

int playbackStreams()
{
    return int(playbackStreamIndices().size());
}

// Waits until the track holds the ramp up to `position`, or it stops with an
// error, or the player ends.
bool reachedRamp(const DeliveredAudio &delivered, const Player &player, int seconds, double position)
{
    return testing::waitForEvent([&] {
        const auto positions = rampPositions(delivered, seconds);
        return !delivered.errorTexts().empty() || player.hasFinished()
            || (!positions.empty() && positions.back() >= position);
    });
}

// A private sound server with a second output, "headset", beside its
// default "nul".
class SystemAudioPulseAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sound server and the players start from a process whose threads
        // run, which ThreadSanitizer cannot follow.
        if (ThreadSanitizer::isActive)
            GTEST_SKIP() << "ThreadSanitizer cannot follow a program started beside running threads";
        daemon.emplace();
        ASSERT_TRUE(daemon->isRunning());
        ASSERT_TRUE(daemon->pactl({"load-module", "module-null-sink", "sink_name=headset"}));
    }

    std::optional<testing::PulseAudioDaemon> daemon;
};

// What another process plays reaches the "others" track on whichever output
// it plays, also when it began before the track; what this process plays, on
// the default output, never does.
TEST_F(SystemAudioPulseAudio, RecordsOtherProcessesOnAnyOutputAndNeverOurOwnSound)
{
    ASSERT_TRUE(daemon->pactl({"set-default-sink", "nul"}));
    QTemporaryDir folder;
    constexpr double ownFrequency = 440;
    constexpr double otherFrequency = 1000;

    Player other(QStringLiteral("headset"), writeTone(folder, otherFrequency));
    ASSERT_TRUE(testing::waitForEvent([&] { return playbackStreams() == 1; }));
    DeliveredAudio delivered;
    auto tap = makeRealTap(delivered);
    ASSERT_EQ(errorOf(tap->start()), QString());
    OwnTone own(ownFrequency);
    ASSERT_TRUE(testing::waitForEvent([&] { return own.playedMicroseconds() > 500'000; }));
    ASSERT_TRUE(testing::waitForEvent([&] { return loudestAt(delivered, otherFrequency) > 0.2; }));
    // Both keep playing while the track records on.
    ASSERT_TRUE(testing::waitForEvent([&] { return own.playedMicroseconds() > 1'500'000; }));
    const std::size_t recorded = delivered.chunkCount();
    ASSERT_TRUE(testing::waitForEvent([&] { return delivered.chunkCount() > recorded + 5; }));
    const auto errors = tap->stop().result();

    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(delivered.errorTexts().empty());
    EXPECT_LT(loudestAt(delivered, ownFrequency), 0.05);
    std::lock_guard guard(delivered.lock);
    for (const auto &chunk : delivered.chunks) {
        EXPECT_EQ(chunk.track, MeetingTrack::others);
        EXPECT_EQ(chunk.sampleRate, 16000);
    }
}

// A player that comes and goes while this process plays too must not stop
// the track: the one still playing goes on reaching it. Repeated, as a
// starting stream's burst of small pieces comes only in some runs.
TEST_F(SystemAudioPulseAudio, APlayerComingAndGoingBesideOurOwnSoundLeavesTheOthersRecording)
{
    QTemporaryDir folder;
    constexpr double stayingFrequency = 1000;
    constexpr double passingFrequency = 2500;
    const QString stayingTone = writeTone(folder, stayingFrequency, 60);
    // An output with no other player may play the first two seconds at once,
    // before any recording can join the new player: it plays longer.
    const QString passingTone = writeTone(folder, passingFrequency, 3);

    OwnTone own(440);
    Player staying(QStringLiteral("headset"), stayingTone);
    DeliveredAudio delivered;
    auto tap = makeRealTap(delivered);
    ASSERT_EQ(errorOf(tap->start()), QString());
    // Each wait also ends when the track stops with an error.
    const auto recordedOrFailed = [&](auto recorded) {
        return testing::waitForEvent([&] { return !delivered.errorTexts().empty() || recorded(); })
            && delivered.errorTexts().empty();
    };
    ASSERT_TRUE(recordedOrFailed([&] { return loudestAt(delivered, stayingFrequency) > 0.2; }))
        << delivered.errorTexts().front().toStdString();
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const std::size_t before = delivered.chunkCount();
        {
            Player passing(round % 2 == 0 ? QStringLiteral("nul") : QStringLiteral("headset"), passingTone);
            ASSERT_TRUE(recordedOrFailed([&] { return loudestAt(delivered, passingFrequency, before) > 0.2; }))
                << delivered.errorTexts().front().toStdString();
            ASSERT_TRUE(testing::waitForEvent([&] { return passing.hasFinished(); }));
        }
        const std::size_t after = delivered.chunkCount();
        ASSERT_TRUE(recordedOrFailed([&] { return delivered.chunkCount() > after + 10; }))
            << delivered.errorTexts().front().toStdString();
        ASSERT_TRUE(recordedOrFailed([&] { return loudestAt(delivered, stayingFrequency, after) > 0.2; }))
            << delivered.errorTexts().front().toStdString();
    }
    EXPECT_TRUE(tap->stop().result().empty());
    EXPECT_TRUE(delivered.errorTexts().empty());
}

// A player buffering two seconds ahead has them rendered at once where
// nothing else plays, before any recording can join it: when notes start
// beside it, and when it moves to an idle output. The track still holds every
// moment of it from where it played when the notes started, across moves
// both ways.
TEST_F(SystemAudioPulseAudio, ADeepBufferedPlayerKeepsItsAudioFromTheStartAndAcrossMoves)
{
    QTemporaryDir folder;
    constexpr int seconds = 14;
    const QString ramp = writeRamp(folder, seconds);

    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    Player player(QStringLiteral("nul"), ramp, 2000);
    ASSERT_TRUE(testing::waitForEvent([&] { return playbackStreams() == 1; }));
    // The player plays a while before the notes start.
    QTest::qWait(1000);
    DeliveredAudio delivered;
    auto tap = makeRealTap(delivered);
    ASSERT_EQ(errorOf(tap->start()), QString());
    // At most this far into the recording when the notes started.
    const double playedAtStart = double(sinceLaunch.elapsed()) / 1000;
    const QString stream = playbackStreamIndices().value(0);
    const auto reached = [&](double position) { return reachedRamp(delivered, player, seconds, position); };

    ASSERT_TRUE(reached(playedAtStart + 2));
    ASSERT_TRUE(daemon->pactl({"move-sink-input", stream, "headset"}));
    ASSERT_TRUE(reached(playedAtStart + 5));
    ASSERT_TRUE(daemon->pactl({"move-sink-input", stream, "nul"}));
    ASSERT_TRUE(testing::waitForEvent([&] { return player.hasFinished(); }));
    ASSERT_TRUE(reached(seconds - 0.5));
    EXPECT_TRUE(tap->stop().result().empty());

    EXPECT_TRUE(delivered.errorTexts().empty());
    // What played before the notes started is not asked for.
    const auto positions = rampPositions(delivered, seconds, playedAtStart);
    ASSERT_FALSE(positions.empty());
    EXPECT_GT(positions.back(), seconds - 0.5);
    EXPECT_LT(longestMissing(positions, playedAtStart), 0.2);
}

// A player that starts while the notes record, on an output nothing else
// plays to and on the default one, buffering deep or shallow: the track
// holds it from its very first moment, and on across a move to the other
// output.
TEST_F(SystemAudioPulseAudio, APlayerStartingDuringNotesKeepsItsFirstMoment)
{
    QTemporaryDir folder;
    constexpr int seconds = 4;
    const QString ramp = writeRamp(folder, seconds);
    for (const QString &output : {QStringLiteral("headset"), QStringLiteral("nul")}) {
        for (const int bufferMilliseconds : {2000, 200, 30}) {
            SCOPED_TRACE(output.toStdString() + " at " + std::to_string(bufferMilliseconds) + " ms");
            DeliveredAudio delivered;
            auto tap = makeRealTap(delivered);
            ASSERT_EQ(errorOf(tap->start()), QString());
            // The notes have been recording a while when the player starts.
            QTest::qWait(1000);
            Player player(output, ramp, bufferMilliseconds);
            const auto reached = [&](double position) { return reachedRamp(delivered, player, seconds, position); };
            ASSERT_TRUE(reached(1));
            // Then it moves to the other output.
            ASSERT_TRUE(daemon->pactl({"move-sink-input", playbackStreamIndices().value(0),
                                       output == QStringLiteral("nul") ? "headset" : "nul"}));
            ASSERT_TRUE(reached(3));
            EXPECT_TRUE(tap->stop().result().empty());

            EXPECT_TRUE(delivered.errorTexts().empty());
            std::vector<double> positions = rampPositions(delivered, seconds);
            ASSERT_FALSE(positions.empty());
            // What the track lost of the start, read from the track itself:
            // at most the moment an anchored output renders ahead (10 ms),
            // however long this machine's load made the waits above. Converting
            // to 16 kHz smears only the first few samples below the ramp.
            EXPECT_LT(positions.front(), 0.01);
            // Up to where it had played when the recording stopped, across the move.
            std::erase_if(positions, [](double position) { return position > 3; });
            EXPECT_LT(longestMissing(positions, 0), 0.2);
        }
    }
}

// A player with 10 ms of buffering has its output's monitor hand over
// hundreds of pieces a second; the recording hands them on together, at
// most one buffer per look of its paced connection (a tenth of a second),
// with every frame of them.
TEST_F(SystemAudioPulseAudio, ALowLatencyPlayersPiecesGoOnTogetherOncePerLook)
{
    QTemporaryDir folder;
    Player player(QStringLiteral("nul"), writeTone(folder, 440), 10);
    ASSERT_TRUE(testing::waitForEvent([&] { return playbackStreams() == 1; }));
    struct Received {
        std::mutex lock;
        std::optional<QElapsedTimer> sinceFirst;
        int buffers = 0;
        std::size_t frames = 0;
    } received;
    auto chain = PlatformServices::makeSystemAudioOutput()->build({
        [&](SystemAudioPlayer, const CapturedAudio &buffer, HostTime) {
            std::lock_guard guard(received.lock);
            // Counted after the first: the rest come at the connection's pace.
            if (!received.sinceFirst) {
                received.sinceFirst.emplace().start();
                return;
            }
            ++received.buffers;
            received.frames += buffer.frames();
        },
        [](SystemAudioPlayer) {},
        [] {},
    });
    constexpr std::size_t twoSeconds = 2 * 48000;
    ASSERT_TRUE(testing::waitForEvent([&] {
        std::lock_guard guard(received.lock);
        return received.frames >= twoSeconds || player.hasFinished();
    }));
    // Released first: a handler waiting for the lock holds the connection's.
    EXPECT_EQ(chain->release(), std::nullopt);
    std::lock_guard guard(received.lock);
    const qint64 elapsed = received.sinceFirst->elapsed();
    EXPECT_GE(received.frames, twoSeconds);
    EXPECT_LE(received.buffers, 2 + elapsed / 100) << "in " << elapsed << " ms";
}

// Microphones and outputs of one to eight channels: libpulse knows a default
// channel order only up to six, so the devices' own orders have to be used.
TEST(MeetingCapturePulseAudio, BothTracksRecordDevicesOfOneToEightChannels)
{
    // The sound server and the players start from a process whose threads
    // run, which ThreadSanitizer cannot follow.
    if (ThreadSanitizer::isActive)
        GTEST_SKIP() << "ThreadSanitizer cannot follow a program started beside running threads";
    testing::PulseAudioDaemon daemon;
    ASSERT_TRUE(daemon.isRunning());
    QTemporaryDir folder;
    const QString tonePath = writeTone(folder, 440);
    for (const int channels : {1, 2, 6, 7, 8}) {
        SCOPED_TRACE(channels);
        const QString microphone = QStringLiteral("microphone%1").arg(channels);
        const QString output = QStringLiteral("output%1").arg(channels);
        ASSERT_TRUE(daemon.pactl({"load-module", "module-null-source", "source_name=" + microphone,
                                  QStringLiteral("channels=%1").arg(channels)}));
        ASSERT_TRUE(daemon.pactl(
            {"load-module", "module-null-sink", "sink_name=" + output, QStringLiteral("channels=%1").arg(channels)}));

        std::atomic<int> microphoneChannels = 0;
        auto backend = PlatformServices::makeMeetingMicrophoneBackend();
        try {
            backend->start(
                microphone, [&](const CapturedAudio &buffer, HostTime) { microphoneChannels = buffer.channels; },
                [](const QString &) {});
        } catch (const MeetingMicrophoneError &error) {
            ADD_FAILURE() << error.text().toStdString();
        }
        EXPECT_TRUE(vrell::testing::waitWithin([&] { return microphoneChannels == channels; }, 10'000));
        backend->stop();

        DeliveredAudio delivered;
        auto tap = makeRealTap(delivered);
        ASSERT_EQ(errorOf(tap->start()), QString());
        Player player(output, tonePath);
        EXPECT_TRUE(vrell::testing::waitWithin([&] { return loudestAt(delivered, 440) > 0.2; }, 10'000));
        EXPECT_TRUE(tap->stop().result().empty());
        EXPECT_TRUE(delivered.errorTexts().empty());
    }
}

} // namespace
} // namespace vrell
