// Five minutes of two-track meeting audio through the meeting pipeline with
// the meeting's own speech (Parakeet and Silero voice activity) on models of
// the real models' exact dimensions with random weights, generated once into
// the build tree. The tracks are fed faster than real time, at the pace the
// goal allows; prints the real-time factor (time the pipeline spent scoring
// and decoding, per second of meeting) and the longest inbox depth per track.
// Goal on 15 cores: real-time factor at most 0.3 for both tracks together,
// and no track ever waiting more than half its inbox bound.
// Usage: vrell-bench-meeting-pipeline [seconds of meeting] [feed speed-up]

#include "MeetingTranscription/MeetingLocalSpeech.h"
#include "MeetingTranscription/MeetingPipeline.h"
#include "MeetingTranscription/MeetingSpeechInbox.h"
#include "ModelDirectories.h"
#include "ModelRepositories.h"
#include "RealModelShapes.h"
#include "RunBlocking.h"
#include "TinyModels.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

namespace {

using namespace vrell;

constexpr double sampleRate = 16000;
constexpr std::size_t chunkSamples = 1600; // capture delivers about 0.1 s at a time

void generateOnce(const QString &path, const std::function<QByteArray()> &make)
{
    if (QFileInfo(path).size() > 0)
        return;
    std::printf("generating %s\n", qPrintable(path));
    testing::TinyModels::write(path, make());
}

// Speech-like bursts: noise shaped into syllables for a few seconds, then a pause.
std::vector<float> meetingTrack(std::size_t samples, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> track(samples, 0.0f);
    for (std::size_t index = 0; index < samples; ++index) {
        const double second = double(index) / sampleRate;
        const bool talking = std::fmod(second + seed, 7.0) < 4.5;
        const double syllable = 0.5 + 0.5 * std::sin(2 * 3.14159265 * 4 * second);
        if (talking)
            track[index] = float(noise(random) * syllable);
    }
    return track;
}

// Times the scorer and the decoder and follows how far each track was scored.
class MeasuredSpeech final : public MeetingSpeechDecoding, public MeetingSpeechScoring {
public:
    explicit MeasuredSpeech(std::shared_ptr<MeetingLocalSpeech> speech)
        : m_speech(std::move(speech))
    {
    }

    QCoro::Task<Transcription> transcribe(std::vector<float> samples) override
    {
        QElapsedTimer timer;
        timer.start();
        QCoro::Task<Transcription> decoding = m_speech->transcribe(std::move(samples));
        Transcription transcription = co_await decoding;
        busyNanoseconds += timer.nsecsElapsed();
        ++decodes;
        co_return transcription;
    }

    QCoro::Task<float> score(std::vector<float> samples, MeetingTrack track, bool reset) override
    {
        const std::size_t count = samples.size();
        QElapsedTimer timer;
        timer.start();
        QCoro::Task<float> scoring = m_speech->score(std::move(samples), track, reset);
        const float probability = co_await scoring;
        busyNanoseconds += timer.nsecsElapsed();
        scored[track == MeetingTrack::you ? 0 : 1] += (long long)count;
        co_return probability;
    }

    std::atomic<long long> busyNanoseconds{0};
    std::atomic<int> decodes{0};
    std::array<std::atomic<long long>, 2> scored{};

private:
    std::shared_ptr<MeetingLocalSpeech> m_speech;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 300.0;
    const double speedUp = argc > 2 ? std::atof(argv[2]) : 1.0 / 0.3;

    // The models live in the build tree, never in the repository.
    const QString state = QStringLiteral(VRELL_BENCH_MODEL_DIR);
    qputenv("VELMORA_DICTATION_STATE_DIR", state.toUtf8());
    generateOnce(QDir(ModelDirectories::parakeet()).filePath(QString::fromUtf8(ModelRepositories::parakeetModelFile)),
                 [] { return testing::TinyModels::parakeet(bench::realParakeet()); });
    generateOnce(MeetingLocalSpeech::voiceActivityModelPath(),
                 [] { return testing::TinyModels::sileroVoiceActivity(); });

    auto local = std::make_shared<MeetingLocalSpeech>();
    runBlocking(local->prepare(false, {}));
    runBlocking(local->prepareVoiceActivity(false, {}));
    auto measured = std::make_shared<MeasuredSpeech>(local);

    const QUuid meeting = QUuid::createUuid();
    const MeetingPipeline::Configuration configuration;
    std::atomic<int> issues{0};
    MeetingPipeline pipeline(meeting, QStringLiteral("benchmark"), measured, measured, configuration,
                             [&](MeetingPipeline::Event event) -> QCoro::Task<void> {
                                 if (event.kind == MeetingPipeline::Event::Kind::issue)
                                     ++issues;
                                 co_return;
                             });

    const auto total = std::size_t(seconds * sampleRate);
    const std::array<std::vector<float>, 2> tracks{meetingTrack(total, 1), meetingTrack(total, 4)};
    std::array<std::atomic<long long>, 2> submitted{};
    std::atomic<int> refused{0};
    std::atomic<bool> fed{false};
    QElapsedTimer wall;
    wall.start();
    std::thread feeder([&] {
        const auto begin = std::chrono::steady_clock::now();
        for (std::size_t offset = 0; offset < total; offset += chunkSamples) {
            std::this_thread::sleep_until(begin + std::chrono::duration<double>(double(offset) / sampleRate / speedUp));
            const std::size_t count = std::min(chunkSamples, total - offset);
            for (std::size_t track = 0; track < 2; ++track) {
                MeetingPCMChunk chunk;
                chunk.meetingID = meeting;
                chunk.track = track == 0 ? MeetingTrack::you : MeetingTrack::others;
                chunk.start = double(offset) / sampleRate;
                chunk.samples.assign(tracks[track].begin() + std::ptrdiff_t(offset),
                                     tracks[track].begin() + std::ptrdiff_t(offset + count));
                if (pipeline.submit(chunk))
                    submitted[track] += (long long)count;
                else
                    ++refused;
            }
        }
        fed = true;
    });

    // What waits per track: submitted but not yet scored, sampled every 10 ms.
    std::array<long long, 2> deepest{0, 0};
    QEventLoop loop;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        for (std::size_t track = 0; track < 2; ++track)
            deepest[track] = std::max(deepest[track], submitted[track] - measured->scored[track]);
        if (fed)
            loop.quit();
    });
    sampler.start(10);
    loop.exec();
    feeder.join();
    const std::vector<MeetingSegment> segments = runBlocking(pipeline.finish());
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;

    const MeetingSpeechInbox limits(meeting, configuration);
    const double halfBound = double(limits.sampleBudget()) / 2 / sampleRate;
    const double realTimeFactor = double(measured->busyNanoseconds) / 1e9 / seconds;
    const double deepestSeconds = double(std::max(deepest[0], deepest[1])) / sampleRate;
    std::printf("meeting %.0f s on two tracks, fed at %.2fx real time, %u threads\n", seconds, speedUp,
                std::thread::hardware_concurrency());
    std::printf("wall %.1f s, %d utterances decoded, %zu segments, %d refused chunks, %d warnings\n", elapsed,
                measured->decodes.load(), segments.size(), refused.load(), issues.load());
    std::printf("real-time factor (both tracks): %.3f (goal <= 0.3)\n", realTimeFactor);
    std::printf("longest inbox depth: you %.2f s, others %.2f s (goal <= %.1f s, half the bound)\n",
                double(deepest[0]) / sampleRate, double(deepest[1]) / sampleRate, halfBound);
    const bool met = realTimeFactor <= 0.3 && deepestSeconds <= halfBound && refused == 0;
    std::printf("%s\n", met ? "goal met" : "goal missed");
    return met ? 0 : 1;
}
