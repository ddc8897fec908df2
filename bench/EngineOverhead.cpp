// Transcribes an audio file with a Whisper ggml model through
// WhisperTranscriber and directly through libwhisper's C API with the same
// context, thread team (the wrapper's own choice for the work, which a tiny
// model and a short recording keep narrow) and decoding settings (both read
// the file the same way),
// alternating the two; prints the median time of each after one warm-up run,
// their ratio and peak memory.
// Usage: vrell-bench-engine-overhead <model.bin> <audio file> [runs]
// Without arguments it generates a tiny model and a tone and uses those.

#include "AudioFileDecoder.h"
#include "BenchSpeechModels.h"
#include "RunBlocking.h"
#include "TinyModels.h"
#include "WhisperModel.h"
#include "WhisperModelCache.h"
#include "WhisperTranscriber.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sndfile.h>
#include <sys/resource.h>
#include <vector>
#include <whisper.h>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double secondsOf(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

// libwhisper driven as WhisperModel drives it: a context without flash
// attention and a working state made once, the same thread team and decoding
// settings as an English recording through WhisperTranscriber.
class DirectWhisper {
public:
    explicit DirectWhisper(const QString &model)
    {
        whisper_context_params contextParams = whisper_context_default_params();
        contextParams.use_gpu = false;
        contextParams.flash_attn = false;
        m_context = whisper_init_from_file_with_params(QFile::encodeName(model).constData(), contextParams);
        m_fileBytes = QFileInfo(model).size();
        m_params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
        m_params.no_context = true;
        m_params.language = "en";
        m_params.print_progress = false;
        m_params.max_initial_ts = 0.0f;
        m_params.suppress_blank = false;
        m_params.suppress_nst = false;
        m_params.temperature = 0.0f;
        m_params.temperature_inc = 0.2f;
        m_params.entropy_thold = 2.4f;
        m_params.logprob_thold = -1.0f;
        m_params.no_speech_thold = 0.6f;
        m_params.greedy.best_of = 5;
    }
    ~DirectWhisper() { whisper_free(m_context); }
    DirectWhisper(const DirectWhisper &) = delete;
    DirectWhisper &operator=(const DirectWhisper &) = delete;

    bool isLoaded() const { return m_context != nullptr; }
    void transcribeFile(const QString &audio) const
    {
        const std::vector<float> samples = vrell::AudioFileDecoder::decode(audio);
        whisper_full_params params = m_params;
        params.n_threads = vrell::WhisperModel::threadsFor(m_fileBytes, samples.size());
        whisper_full(m_context, params, samples.data(), int(samples.size()));
    }

private:
    whisper_context *m_context = nullptr;
    qint64 m_fileBytes = 0;
    whisper_full_params m_params{};
};

void writeTone(const QString &path)
{
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    std::vector<float> tone(32000);
    for (size_t index = 0; index < tone.size(); ++index)
        tone[index] = float(0.3 * std::sin(2 * M_PI * 440 * double(index) / 16000));
    sf_writef_float(file, tone.data(), sf_count_t(tone.size()));
    sf_close(file);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir work;
    QString model = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QString audio = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 9;
    if (model.isEmpty()) {
        model = work.filePath("tiny-whisper.bin");
        vrell::testing::TinyModels::write(model, vrell::testing::TinyModels::whisper());
    }
    if (audio.isEmpty()) {
        audio = work.filePath("tone.wav");
        writeTone(audio);
    }
    const QString cache = work.filePath("cache");
    const QString cached = QDir(cache).filePath(vrell::WhisperModelCache::requiredFiles().first());
    QDir().mkpath(QFileInfo(cached).absolutePath());
    if (!vrell::bench::keepModelFile(model, cached)) {
        std::fprintf(stderr, "cannot use the model %s\n", qPrintable(model));
        return 2;
    }
    vrell::WhisperModelCache::recordCompleteCache(cache);

    whisper_log_set([](ggml_log_level, const char *, void *) {}, nullptr);
    const DirectWhisper direct(model);
    if (!direct.isLoaded()) {
        std::fprintf(stderr, "cannot load %s\n", qPrintable(model));
        return 2;
    }
    auto transcriber = std::make_shared<vrell::WhisperTranscriber>(QString("en"), cache, false);
    vrell::runBlocking(transcriber->prepare({}));
    const auto runDirect = [&] { direct.transcribeFile(audio); };
    const auto runOurs = [&] { vrell::runBlocking(transcriber->transcribeFile(audio)); };
    // One untimed warm-up each, then alternate so drift in machine load hits both alike.
    runDirect();
    runOurs();
    std::vector<double> directTimes;
    std::vector<double> ourTimes;
    for (int run = 0; run < runs; ++run) {
        directTimes.push_back(secondsOf(runDirect));
        ourTimes.push_back(secondsOf(runOurs));
    }
    const double directSeconds = median(directTimes);
    const double ourSeconds = median(ourTimes);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "threads            %d, the wrapper's choice for this model and recording\n",
        vrell::WhisperModel::threadsFor(QFileInfo(model).size(), vrell::AudioFileDecoder::decode(audio).size()));
    std::printf("runs               %d (median, after one warm-up)\n", runs);
    std::printf("direct whisper.cpp %.4f s\n", directSeconds);
    std::printf("WhisperTranscriber %.4f s\n", ourSeconds);
    std::printf("ratio              %.3f (goal: at most 1.05)\n", ourSeconds / directSeconds);
    std::printf("peak memory        %.1f MiB\n", double(usage.ru_maxrss) / 1024.0);
    return 0;
}
