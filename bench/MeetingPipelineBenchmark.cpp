// Five minutes of two-track meeting audio through the meeting pipeline with
// the meeting's own speech (Parakeet and Silero voice activity) on models of
// the real models' exact dimensions and the shipped quantisation (q8_0) with
// random weights, generated once into the build tree. The tracks are fed
// faster than real time, at the pace the goal allows. Prints the pipeline's
// real-time factor (the time the pipeline had a score or a decode under way,
// per second of meeting), the engine's own time on the same utterances,
// decoded afterwards one by one straight through the library with the same
// threads (their ratio is the pipeline's overhead), the engine's time inside
// the pipeline's decodes (a ratio the machine's changing load cannot move),
// the voice-activity scoring and how much of it ran beside a decode (the
// pipeline scores on while an utterance is decoded), and the longest inbox
// depth per track.
// Goal on 15 cores: real-time factor at most 0.3 for both tracks together,
// no refused chunk, no track ever waiting more than half its inbox bound,
// and an overhead ratio of at most 1.1.
// Usage: vrell-bench-meeting-pipeline [--quick] [seconds of meeting] [feed speed-up]
// --quick runs five seconds of meeting on tiny models, to show the benchmark
// still runs; its figures mean nothing.

#include "BenchSpeechModels.h"
#include "EngineThreadPolicy.h"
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
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <parakeet.h>
#include <random>
#include <thread>

namespace {

using namespace vrell;

constexpr double sampleRate = 16000;
constexpr std::size_t chunkSamples = 1600; // capture delivers about 0.1 s at a time

// Whether the model file holds q8_0 matrices: its file type (the seventh
// header number) is "mostly q8_0" under any quantisation version. An earlier
// run may have left a model of another weight type.
bool holdsQ8Weights(const QString &path)
{
    constexpr qsizetype fileTypeOffset = 4 + 6 * 4;
    constexpr int32_t mostlyQ8 = 7;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(fileTypeOffset + 4);
    if (header.size() < fileTypeOffset + 4)
        return false;
    int32_t fileType = 0;
    std::memcpy(&fileType, header.constData() + fileTypeOffset, sizeof fileType);
    return fileType % 1000 == mostlyQ8;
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

// Follows the time during which at least one score or decode was under way,
// and the decodes' own share, and how far each track was scored; keeps every
// decoded utterance for the engine's own run. Used on the pipeline's thread.
class MeasuredSpeech final : public MeetingSpeechDecoding, public MeetingSpeechScoring {
public:
    explicit MeasuredSpeech(std::shared_ptr<MeetingLocalSpeech> speech)
        : m_speech(std::move(speech))
    {
    }

    QCoro::Task<Transcription> transcribe(std::vector<float> samples) override
    {
        utterances.push_back(samples);
        const UnderWay underWay(*this);
        // Both tracks may have a decode under way (the second waits for the
        // recogniser): the decoding time runs while there is one.
        if (m_decodesUnderWay++ == 0)
            m_decodingSince.start();
        QCoro::Task<Transcription> decoding = m_speech->transcribe(std::move(samples));
        Transcription transcription = co_await decoding;
        if (--m_decodesUnderWay == 0)
            decodingNanoseconds += m_decodingSince.nsecsElapsed();
        engineSecondsInside += transcription.processingTime;
        co_return transcription;
    }

    QCoro::Task<float> score(std::vector<float> samples, MeetingTrack track, bool reset) override
    {
        const std::size_t count = samples.size();
        const UnderWay underWay(*this);
        const bool besideDecode = m_decodesUnderWay > 0;
        QElapsedTimer timer;
        timer.start();
        QCoro::Task<float> scoring = m_speech->score(std::move(samples), track, reset);
        const float probability = co_await scoring;
        scoringNanoseconds += timer.nsecsElapsed();
        if (besideDecode)
            scoringBesideDecodeNanoseconds += timer.nsecsElapsed();
        scored[track == MeetingTrack::you ? 0 : 1] += (long long)count;
        co_return probability;
    }

    long long busyNanoseconds = 0;
    long long decodingNanoseconds = 0;
    long long scoringNanoseconds = 0;
    // Scores that began while a decode was under way.
    long long scoringBesideDecodeNanoseconds = 0;
    // What the recogniser reports of its own work in those decodes.
    double engineSecondsInside = 0;
    std::vector<std::vector<float>> utterances;
    std::array<long long, 2> scored{0, 0};

private:
    // Counts calls under way; the busy time runs while there is one.
    class UnderWay {
    public:
        explicit UnderWay(MeasuredSpeech &speech)
            : m_speech(speech)
        {
            if (m_speech.m_underWay++ == 0)
                m_speech.m_since.start();
        }
        ~UnderWay()
        {
            if (--m_speech.m_underWay == 0)
                m_speech.busyNanoseconds += m_speech.m_since.nsecsElapsed();
        }
        UnderWay(const UnderWay &) = delete;
        UnderWay &operator=(const UnderWay &) = delete;

    private:
        MeasuredSpeech &m_speech;
    };

    std::shared_ptr<MeetingLocalSpeech> m_speech;
    int m_underWay = 0;
    int m_decodesUnderWay = 0;
    QElapsedTimer m_decodingSince;
    QElapsedTimer m_since;
};

// The engine alone: each utterance decoded in turn straight through the
// library, as the recogniser calls it and with its threads, on one state.
double engineSeconds(const QString &modelPath, const std::vector<std::vector<float>> &utterances)
{
    parakeet_log_set([](ggml_log_level, const char *, void *) {}, nullptr);
    parakeet_context_params contextParameters = parakeet_context_default_params();
    contextParameters.use_gpu = false;
    parakeet_context *context = parakeet_init_from_file_with_params_no_state(QFile::encodeName(modelPath).constData(),
                                                                             contextParameters);
    parakeet_state *state = context ? parakeet_init_state(context) : nullptr;
    if (!state) {
        std::fprintf(stderr, "the engine could not load %s\n", qPrintable(modelPath));
        std::exit(2);
    }
    parakeet_full_params parameters = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
    parameters.n_threads = EngineThreadPolicy::recognitionThreads();
    parameters.no_context = true;
    QElapsedTimer timer;
    timer.start();
    for (const std::vector<float> &samples : utterances)
        parakeet_full_with_state(context, state, parameters, samples.data(), int(samples.size()));
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    parakeet_free_state(state);
    parakeet_free(context);
    return seconds;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const bool quick = argc > 1 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--quick");
    const int first = quick ? 2 : 1;
    const double seconds = argc > first ? std::atof(argv[first]) : quick ? 5.0 : 300.0;
    const double speedUp = argc > first + 1 ? std::atof(argv[first + 1]) : 1.0 / 0.3;

    // The models live in the build tree, never in the repository; a quick
    // run's tiny ones in a folder of their own.
    QTemporaryDir quickState;
    const QString state = quick ? quickState.path() : QStringLiteral(VRELL_BENCH_MODEL_DIR);
    qputenv("VELMORA_DICTATION_STATE_DIR", state.toUtf8());
    const QString recogniserPath = QDir(ModelDirectories::parakeet())
                                       .filePath(QString::fromUtf8(ModelRepositories::parakeetModelFile));
    bench::keepGeneratedModel(recogniserPath, !quick && holdsQ8Weights(recogniserPath), [quick] {
        return quick ? testing::TinyModels::parakeet() : testing::TinyModels::parakeet(bench::realParakeet());
    });
    const QString detectorPath = MeetingLocalSpeech::voiceActivityModelPath();
    bench::keepGeneratedModel(detectorPath, QFileInfo(detectorPath).size() > 0,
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
    const double engine = engineSeconds(recogniserPath, measured->utterances);

    const MeetingSpeechInbox limits(meeting, configuration);
    const double halfBound = double(limits.sampleBudget()) / 2 / sampleRate;
    const double realTimeFactor = double(measured->busyNanoseconds) / 1e9 / seconds;
    const double decodingFactor = double(measured->decodingNanoseconds) / 1e9 / seconds;
    const double engineFactor = engine / seconds;
    const double overhead = realTimeFactor / engineFactor;
    const double engineInsideFactor = measured->engineSecondsInside / seconds;
    const double deepestSeconds = double(std::max(deepest[0], deepest[1])) / sampleRate;
    std::printf("meeting %.0f s on two tracks, fed at %.2fx real time, %d threads, %d per recognition\n", seconds,
                speedUp, EngineThreadPolicy::machineThreads(), EngineThreadPolicy::recognitionThreads());
    std::printf("wall %.1f s, %zu utterances decoded, %zu segments, %d refused chunks, %d warnings\n", elapsed,
                measured->utterances.size(), segments.size(), refused.load(), issues.load());
    std::printf("real-time factor (both tracks): %.3f (goal <= 0.3), of it decoding %.3f\n", realTimeFactor,
                decodingFactor);
    std::printf("engine alone on the same utterances: %.3f; pipeline overhead %.2fx (goal <= 1.1)\n", engineFactor,
                overhead);
    std::printf("engine inside the pipeline's decodes: %.3f; pipeline overhead over it %.2fx\n", engineInsideFactor,
                realTimeFactor / engineInsideFactor);
    const double scoringFactor = double(measured->scoringNanoseconds) / 1e9 / seconds;
    std::printf("voice-activity scoring: %.3f, %.0f%% of it beside a decode\n", scoringFactor,
                measured->scoringNanoseconds > 0
                    ? 100.0 * double(measured->scoringBesideDecodeNanoseconds) / double(measured->scoringNanoseconds)
                    : 0.0);
    std::printf("longest inbox depth: you %.2f s, others %.2f s (goal <= %.1f s, half the bound)\n",
                double(deepest[0]) / sampleRate, double(deepest[1]) / sampleRate, halfBound);
    const bool met = realTimeFactor <= 0.3 && deepestSeconds <= halfBound && refused == 0 && overhead <= 1.1;
    std::printf("%s\n", met ? "goal met" : "goal missed");
    return met ? 0 : 1;
}
