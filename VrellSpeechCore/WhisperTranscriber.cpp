/*
 * Fetches, checks and loads the Whisper model, then turns recordings into transcriptions with it.
 * prepare() passes through one gate to fetchAndLoad(), which stores the loaded model in m_engine;
 * until then both transcribe calls fail as not ready. They meet in decode(), which takes the
 * inference gate and runs the work on the engine thread that also does the loading.
 * makeTranscription() finally merges the library's results into one text with a single confidence
 * and language.
 */
#include "WhisperTranscriber.h"

#include "AudioFileDecoder.h"
#include "HubClient.h"
#include "ModelDirectories.h"
#include "ModelGateway.h"
#include "ModelRepositories.h"
#include "PrivateFiles.h"
#include "TranscriberError.h"
#include "WhisperModelCache.h"
#include "WhisperPreparationError.h"
#include "WorkerThread.h"

#include <QDir>
#include <QElapsedTimer>
#include <cmath>
#include <qcoro/qcorofuture.h>

namespace vrell {
namespace {

constexpr double sampleRate = 16000.0;
constexpr float silenceLevel = 1e-7f;
// The part of the progress bar given to the download: half the transfer shows as 0.5 * 0.95 =
// 0.475, and the rest is left for loading.
constexpr double downloadShare = 0.95;

struct Decoded {
    std::vector<WhisperResult> results;
    qsizetype sampleCount = 0;
};

// Validates and, unless silent, transcribes; on the worker thread.
Decoded decodeSamples(const WhisperModel &model, const std::vector<float> &samples,
                      const WhisperDecodingOptions &options)
{
    // Has to come before the silence test: comparisons with NaN are false, so a recording of
    // nothing but NaN would otherwise count as silent.
    if (!std::all_of(samples.begin(), samples.end(), [](float sample) { return std::isfinite(sample); }))
        throw WhisperPreparationError::invalidAudio();
    const bool silent = std::none_of(samples.begin(), samples.end(),
                                     [](float sample) { return std::fabs(sample) > silenceLevel; });
    // An empty recording lands here as well. The sample count is still returned, so the
    // transcription keeps its true duration while text and segments stay empty.
    if (silent)
        return {{}, qsizetype(samples.size())};
    return {model.transcribe(samples, options), qsizetype(samples.size())};
}

QCoro::Task<Transcription> decodeOnEngineThread(SerialExecutor &thread, std::shared_ptr<const WhisperModel> model,
                                                std::function<std::vector<float>()> samples,
                                                WhisperDecodingOptions options)
{
    // Started before the work is queued, so the processing time includes any wait for the engine
    // thread and the reading of an audio file, but not the wait at the inference gate.
    QElapsedTimer started;
    started.start();
    QCoro::Task<Decoded> decoding = runOnEngineThread(
        thread, [model = std::move(model), samples = std::move(samples), options = std::move(options)] {
            // samples() is called here, on the engine thread, so decoding a file doesn't hold up
            // the caller. The captured shared pointer keeps the model alive meanwhile.
            return decodeSamples(*model, samples(), options);
        });
    const Decoded decoded = co_await decoding;
    co_return WhisperTranscriber::makeTranscription(decoded.results, decoded.sampleCount,
                                                    double(started.nsecsElapsed()) / 1e9);
}

} // namespace

// Members are initialized in the order the class declares them. m_model is built from
// m_cacheDirectory and m_digests, so both must stay declared before it.
WhisperTranscriber::WhisperTranscriber(std::optional<QString> languageCode, std::optional<QString> cacheDirectory,
                                       bool allowDownload, bool cpuOnly, VerifiedFileDigests digests)
    : m_languageCode(std::move(languageCode))
    , m_cacheDirectory(cacheDirectory.value_or(defaultCacheDirectory()))
    , m_digests(std::move(digests))
    , m_model(QDir(m_cacheDirectory).filePath(WhisperModelCache::requiredFiles().first()), m_digests)
    , m_allowDownload(allowDownload)
    , m_cpuOnly(cpuOnly)
{
    ModelGateway::configure();
    // Announces loading for a model already on disk, though the load itself waits for prepare().
    if (modelIsDownloaded())
        m_engine.setState(TranscriberState::loading());
}

QString WhisperTranscriber::defaultCacheDirectory()
{
    return ModelDirectories::whisper();
}

bool WhisperTranscriber::modelIsDownloaded() const
{
    // The manifest check comes first and spares the digest lookup when the cache is incomplete.
    // This is a quick answer; fetchAndLoad() follows it with isIntact().
    return WhisperModelCache::cacheIsComplete(m_cacheDirectory) && m_model.mayBeIntact();
}

WhisperDecodingOptions WhisperTranscriber::decodingOptions(const std::optional<QString> &languageCode)
{
    WhisperDecodingOptions options;
    options.language = languageCode;
    options.detectLanguage = !languageCode.has_value();
    return options;
}

QCoro::Task<void> WhisperTranscriber::prepare(ProgressCallback onProgress)
{
    QCoro::Task<void> preparing = m_prepareGate.run(
        [this, onProgress = std::move(onProgress)]() { return prepareBody(onProgress); });
    co_await preparing;
}

QCoro::Task<void> WhisperTranscriber::prepareBody(ProgressCallback onProgress)
{
    // A prepare() after a successful one ends here, without loading again and without calling
    // onProgress.
    if (m_engine.model()) {
        m_engine.setState(TranscriberState::ready());
        co_return;
    }
    try {
        QCoro::Task<void> fetching = fetchAndLoad(std::move(onProgress));
        co_await fetching;
    } catch (const std::exception &error) {
        // Whatever went wrong, the state and the thrown error carry the same message. No model has
        // been stored by then, so a later prepare() goes through all the steps again.
        const WhisperPreparationError failure = WhisperPreparationError::preparationFailed(
            QString::fromUtf8(error.what()));
        m_engine.setState(TranscriberState::failed(failure.message()));
        throw failure;
    }
}

QCoro::Task<void> WhisperTranscriber::fetchAndLoad(ProgressCallback onProgress)
{
    auto report = [onProgress](double fraction) {
        if (onProgress)
            onProgress(fraction);
    };
    {
        // Checked ahead of any disk or network work, so a wrong language doesn't cost a download.
        if (m_languageCode && !WhisperLanguages::isSupported(*m_languageCode))
            throw WhisperPreparationError::unsupportedLanguage();
        // With downloads off, this function neither creates the cache folder nor removes files nor
        // writes a manifest.
        if (m_allowDownload)
            PrivateFiles::ensureDirectory(m_cacheDirectory, ModelDirectories::stateDirectory());
        WhisperModel::silenceLog();
        // Only a file with the digest the hub listed reaches the library,
        // whose loader leaks what it read of a damaged one.
        bool intact = modelIsDownloaded();
        if (intact) {
            QCoro::Task<bool> checking = runOnWorker([model = m_model] { return model.isIntact(); });
            intact = co_await checking;
        }
        if (!intact) {
            // Thrown before the clean-up below, so files that can't be fetched again are left in
            // place.
            if (!m_allowDownload)
                throw TranscriberError::notReady();
            WhisperModelCache::removeInvalidCachedFiles(m_cacheDirectory);
            m_engine.setState(TranscriberState::downloading(0));
            report(0);
            QCoro::Task<void> downloading = download(report);
            co_await downloading;
        }
        m_engine.setState(TranscriberState::loading());
        // Reported even if nothing was downloaded, in which case progress starts at 0.95.
        report(downloadShare);
        QCoro::Task<std::shared_ptr<const WhisperModel>> loading = runOnEngineThread(
            m_engineThread, [path = m_model.path()] { return WhisperModel::load(path); });
        std::shared_ptr<const WhisperModel> model = co_await loading;
        // Recorded after the load, so a file the library refuses doesn't get a new manifest. If
        // recording fails, setReady() isn't reached and the whole preparation counts as failed.
        if (m_allowDownload) {
            QCoro::Task<bool> recording = runOnWorker([folder = m_cacheDirectory] {
                WhisperModelCache::recordCompleteCache(folder);
                return true;
            });
            co_await recording;
        }
        m_engine.setReady(std::move(model));
        report(1.0);
    }
}

QCoro::Task<void> WhisperTranscriber::download(ProgressCallback onProgress)
{
    // Lives in this coroutine's frame and so lasts until the fetch below has finished.
    HubClient hub(HubClient::endpointFromEnvironment(), m_digests);
    QCoro::Task<void> fetching = m_model.fetch(hub, QString::fromUtf8(ModelRepositories::whisperRepository),
                                               [onProgress](double fraction) { onProgress(fraction * downloadShare); },
                                               {});
    co_await fetching;
}

QCoro::Task<Transcription> WhisperTranscriber::transcribe(std::vector<float> samples)
{
    // Called once: hands the recording over without copying it.
    return decode([samples = std::move(samples)]() mutable { return std::move(samples); });
}

QCoro::Task<Transcription> WhisperTranscriber::transcribeFile(QString filePath)
{
    return decode([filePath] { return AudioFileDecoder::decode(filePath); });
}

QCoro::Task<Transcription> WhisperTranscriber::decode(std::function<std::vector<float>()> samples)
{
    // Holding its own reference, a recording keeps the model it started with for the whole decode.
    // Without a model it fails before queuing at the gate.
    std::shared_ptr<const WhisperModel> model = m_engine.model();
    if (!model)
        throw TranscriberError::notReady();
    const WhisperDecodingOptions options = decodingOptions(m_languageCode);
    QCoro::Task<Transcription> decoding = m_inferenceGate.run(
        [this, model, samples = std::move(samples), options]() mutable {
            return decodeOnEngineThread(m_engineThread, std::move(model), std::move(samples), options);
        });
    co_return co_await decoding;
}

Transcription WhisperTranscriber::makeTranscription(const std::vector<WhisperResult> &results, qsizetype sampleCount,
                                                    double processingTime)
{
    Transcription transcription;
    // 32000 samples at 16000 per second give 2.0 seconds.
    transcription.audioDuration = double(sampleCount) / sampleRate;
    transcription.processingTime = processingTime;
    QStringList texts;
    QList<QString> languages;
    qint64 tokenCount = 0;
    double weightedLogProbability = 0;
    for (const WhisperResult &result : results) {
        const QString text = result.text.trimmed();
        // Blank results are skipped so that the join below doesn't produce doubled spaces; their
        // segments and language are still taken over.
        if (!text.isEmpty())
            texts.append(text);
        for (const WhisperSegmentResult &segment : result.segments) {
            transcription.segments.append(
                {segment.text.trimmed(), double(segment.start), double(segment.end), QStringLiteral("segment")});
            tokenCount += segment.tokenCount;
            // Weighted by tokens so that a short segment doesn't count as much as a long one.
            weightedLogProbability += double(segment.averageLogProbability) * segment.tokenCount;
        }
        languages.append(result.languageCode);
    }
    transcription.text = texts.join(QLatin1Char(' '));
    // The exponential of the mean log probability per token: 10 tokens at -0.2 and 30 at -0.6 sum
    // to -20, the mean is -0.5 and the confidence about 0.61. Without tokens, as after silence, it
    // is 0 and the division by zero is avoided. The clamp keeps a mean above zero from exceeding
    // 1.
    transcription.confidence = tokenCount == 0
        ? 0.0f
        : float(std::clamp(std::exp(weightedLogProbability / double(tokenCount)), 0.0, 1.0));
    transcription.languageCode = WhisperLanguages::transcriptionLanguage(languages);
    return transcription;
}

} // namespace vrell
