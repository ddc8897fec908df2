// Transcribes an audio file with a Whisper ggml model twice: through
// WhisperTranscriber and directly through libwhisper's C API with the same
// threads and settings (both read the file the same way), then prints both times, their ratio and peak memory.
// Usage: vrell-bench-engine-overhead <model.bin> <audio file> [runs]
// Without arguments it generates a tiny model and a tone and uses those.

#include "AudioFileDecoder.h"
#include "RunBlocking.h"
#include "TinyModels.h"
#include "WhisperModelCache.h"
#include "WhisperTranscriber.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <sndfile.h>
#include <sys/resource.h>
#include <whisper.h>

namespace {

double directSeconds(const QString &model, const QString &audio, int runs)
{
    whisper_context_params contextParams = whisper_context_default_params();
    contextParams.use_gpu = false;
    whisper_context *context = whisper_init_from_file_with_params(QFile::encodeName(model).constData(), contextParams);
    if (!context)
        return NAN;
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = vrell::WhisperModel::threadCount();
    params.no_context = true;
    params.language = "en";
    params.print_progress = false;
    params.max_initial_ts = 0.0f;
    params.suppress_blank = false;
    params.suppress_nst = false;
    params.temperature_inc = 0.2f;
    params.entropy_thold = 2.4f;
    params.logprob_thold = -1.0f;
    params.no_speech_thold = 0.6f;
    params.greedy.best_of = 5;
    QElapsedTimer timer;
    timer.start();
    for (int run = 0; run < runs; ++run) {
        const std::vector<float> samples = vrell::AudioFileDecoder::decode(audio);
        whisper_full(context, params, samples.data(), int(samples.size()));
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9 / runs;
    whisper_free(context);
    return seconds;
}

double transcriberSeconds(const QString &cacheFolder, const QString &audio, int runs)
{
    auto transcriber = std::make_shared<vrell::WhisperTranscriber>(QString("en"), cacheFolder, false);
    vrell::runBlocking(transcriber->prepare({}));
    QElapsedTimer timer;
    timer.start();
    for (int run = 0; run < runs; ++run)
        vrell::runBlocking(transcriber->transcribeFile(audio));
    return double(timer.nsecsElapsed()) / 1e9 / runs;
}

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
    const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 3;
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
    QFile::copy(model, cached);
    vrell::WhisperModelCache::recordCompleteCache(cache);

    whisper_log_set([](ggml_log_level, const char *, void *) {}, nullptr);
    const double direct = directSeconds(model, audio, runs);
    const double ours = transcriberSeconds(cache, audio, runs);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("threads            %d\n", vrell::WhisperModel::threadCount());
    std::printf("direct whisper.cpp %.4f s\n", direct);
    std::printf("WhisperTranscriber %.4f s\n", ours);
    std::printf("ratio              %.3f (goal: at most 1.05)\n", ours / direct);
    std::printf("peak memory        %.1f MiB\n", double(usage.ru_maxrss) / 1024.0);
    return 0;
}
