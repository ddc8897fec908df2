/*
 * Takes the Parakeet model from cached file to finished transcription. prepare() goes through a
 * gate to prepareBody(), which has the file checked, downloaded if need be and loaded on the
 * engine thread, then publishes the model and its state in m_engine. Transcriptions take the model
 * from there, pass the inference gate and run on the same engine thread; without a model they fail
 * with notReady. Live sessions hold only a weak reference and come back through transcribe(), so
 * their decodes share that gate.
 */
#include "ParakeetTranscriber.h"

#include "AudioFileDecoder.h"
#include "HubClient.h"
#include "ModelDirectories.h"
#include "ModelGateway.h"
#include "ModelRepositories.h"
#include "ParakeetStreamingTranscription.h"
#include "TranscriberError.h"
#include "WorkerThread.h"

#include <QDir>

namespace vrell {
namespace {

// A preview session's decode: holds the engine only while it decodes.
QCoro::Task<QString> decodeText(std::weak_ptr<ParakeetTranscriber> engine, std::vector<float> samples,
                                CancellationToken token)
{
    // `strong` lives in the coroutine frame, so the engine cannot be destroyed before the awaited
    // transcription ends. If it is already gone, the session gets notReady.
    std::shared_ptr<ParakeetTranscriber> strong = engine.lock();
    if (!strong)
        throw TranscriberError::notReady();
    QCoro::Task<Transcription> transcribing = strong->transcribe(std::move(samples), std::move(token));
    const Transcription transcription = co_await transcribing;
    co_return transcription.text;
}

QCoro::Task<Transcription> recogniseOnEngineThread(SerialExecutor &thread, std::shared_ptr<const ParakeetModel> model,
                                                   std::function<ParakeetRecognition(const ParakeetModel &)> work)
{
    // The closure owns a reference to the model, so the weights stay loaded until the work is
    // done, whatever m_engine holds by then.
    QCoro::Task<ParakeetRecognition> recognising = runOnEngineThread(
        thread, [model = std::move(model), work = std::move(work)] { return work(*model); });
    const ParakeetRecognition recognition = co_await recognising;
    co_return ParakeetTranscriber::makeTranscription(recognition);
}

} // namespace

// m_model's initializer calls modelPath(), which reads m_cacheDirectory, and also uses m_digests.
// Members are initialized in declaration order, so both must stay declared before m_model.
ParakeetTranscriber::ParakeetTranscriber(std::optional<QString> cacheDirectory, bool allowDownload, bool cpuOnly,
                                         VerifiedFileDigests digests)
    : m_cacheDirectory(cacheDirectory.value_or(defaultCacheDirectory()))
    , m_digests(std::move(digests))
    , m_model(modelPath(), m_digests)
    , m_allowDownload(allowDownload)
    , m_cpuOnly(cpuOnly)
{
    // Has to come before the first download, which takes its endpoint from the environment.
    ModelGateway::configure();
    // This only announces a file that seems usable; the model itself is loaded by prepare().
    if (modelIsDownloaded())
        m_engine.setState(TranscriberState::loading());
}

QString ParakeetTranscriber::defaultCacheDirectory()
{
    return ModelDirectories::parakeet();
}

QString ParakeetTranscriber::cancelledMessage()
{
    return QStringLiteral("Voice model preparation was cancelled. Choose Prepare to try again.");
}

QString ParakeetTranscriber::modelPath() const
{
    return QDir(m_cacheDirectory).filePath(QString::fromUtf8(ModelRepositories::parakeetModelFile));
}

// A provisional answer: fetchAndLoad() still runs the intact check before the file is loaded.
bool ParakeetTranscriber::modelIsDownloaded() const
{
    return m_model.mayBeIntact();
}

QCoro::Task<void> ParakeetTranscriber::prepare(ProgressCallback onProgress)
{
    return prepare(std::move(onProgress), CancellationToken());
}

QCoro::Task<void> ParakeetTranscriber::prepare(ProgressCallback onProgress, CancellationToken token)
{
    // The gate receives a function rather than a task, because a QCoro task starts running as soon
    // as it is created.
    QCoro::Task<void> preparing = m_prepareGate.run(
        [this, onProgress = std::move(onProgress), token]() { return prepareBody(onProgress, token); });
    co_await preparing;
}

QCoro::Task<void> ParakeetTranscriber::prepareBody(ProgressCallback onProgress, CancellationToken token)
{
    // Once a model is loaded, preparing again touches neither the disk nor the network.
    if (m_engine.model()) {
        m_engine.setState(TranscriberState::ready());
        co_return;
    }
    const bool present = modelIsDownloaded();
    // A first guess from the provisional check. If the file then proves damaged, fetchAndLoad()
    // changes the state to downloading.
    m_engine.setState(present ? TranscriberState::loading() : TranscriberState::downloading(0));
    // Each handler records the failure in the state and rethrows, so whoever watches the state and
    // whoever awaits prepare() both learn of it. The specific types come before std::exception so
    // that their own wording is shown instead of what().
    try {
        QCoro::Task<void> fetching = fetchAndLoad(std::move(onProgress), std::move(token));
        co_await fetching;
    } catch (const CancelledError &) {
        m_engine.setState(TranscriberState::failed(cancelledMessage()));
        throw;
    } catch (const UserFacingError &error) {
        m_engine.setState(TranscriberState::failed(error.message()));
        throw;
    } catch (const std::exception &error) {
        m_engine.setState(TranscriberState::failed(QString::fromUtf8(error.what())));
        throw;
    }
}

QCoro::Task<void> ParakeetTranscriber::fetchAndLoad(ProgressCallback onProgress, CancellationToken token)
{
    // Only a file with the digest the hub listed reaches the library, whose
    // loader leaks what it read of a damaged one.
    QCoro::Task<bool> checking = runOnWorker([model = m_model] { return model.isIntact(); });
    // The check runs on a worker with its own copy of m_model, so the calling thread is not
    // blocked while the file is examined.
    const bool intact = co_await checking;
    if (!intact) {
        if (!m_allowDownload)
            throw TranscriberError::notReady();
        m_engine.setState(TranscriberState::downloading(0));
        QCoro::Task<void> downloading = download(std::move(onProgress), std::move(token));
        co_await downloading;
    }
    QCoro::Task<std::shared_ptr<const ParakeetModel>> loading = runOnEngineThread(
        m_engineThread, [path = modelPath()] { return ParakeetModel::load(path); });
    std::shared_ptr<const ParakeetModel> model = co_await loading;
    m_engine.setState(TranscriberState::loading());
    // Only now can recognise() find the model; a failed check, download or load throws earlier and
    // leaves m_engine without one.
    m_engine.setReady(std::move(model));
}

QCoro::Task<void> ParakeetTranscriber::download(ProgressCallback onProgress, CancellationToken token)
{
    // The client lives in this coroutine's frame, so the fetch must be awaited here rather than
    // returned.
    HubClient hub(HubClient::endpointFromEnvironment(), m_digests);
    QCoro::Task<void> fetching = m_model.fetch(hub, QString::fromUtf8(ModelRepositories::parakeetRepository),
                                               std::move(onProgress), std::move(token));
    co_await fetching;
}

QCoro::Task<Transcription> ParakeetTranscriber::transcribe(std::vector<float> samples)
{
    return transcribe(std::move(samples), CancellationToken());
}

QCoro::Task<Transcription> ParakeetTranscriber::transcribe(std::vector<float> samples, CancellationToken token)
{
    // The token goes both into the recognition, where it aborts a running decode, and to the gate
    // that the call passes first.
    return recognise(
        [samples = std::move(samples), token](const ParakeetModel &model) { return model.recognise(samples, token); },
        token);
}

// The audio file is decoded inside the work function, hence on the engine thread and after the
// gate. No token is passed, so this call cannot be cancelled.
QCoro::Task<Transcription> ParakeetTranscriber::transcribeFile(QString filePath)
{
    return recognise(
        [filePath](const ParakeetModel &model) { return model.recognise(AudioFileDecoder::decode(filePath)); });
}

QCoro::Task<Transcription> ParakeetTranscriber::recognise(
    std::function<ParakeetRecognition(const ParakeetModel &)> work, CancellationToken token)
{
    // Taken before the gate, so a call made without a model fails at once instead of waiting its
    // turn.
    std::shared_ptr<const ParakeetModel> model = m_engine.model();
    if (!model)
        throw TranscriberError::notReady();
    // The function moves its captures out when it runs, so it may be called only once.
    QCoro::Task<Transcription> recognising = m_inferenceGate.run(
        [this, model, work = std::move(work)]() mutable {
            return recogniseOnEngineThread(m_engineThread, std::move(model), std::move(work));
        },
        std::move(token));
    co_return co_await recognising;
}

// The full text comes from the library's segments and is not rebuilt from the words; each word
// becomes a segment of its own, so "▁good" and "▁day" give two.
Transcription ParakeetTranscriber::makeTranscription(const ParakeetRecognition &recognition)
{
    Transcription transcription;
    transcription.text = recognition.text;
    transcription.confidence = recognition.confidence;
    transcription.audioDuration = recognition.duration;
    transcription.processingTime = recognition.processingTime;
    for (const ParakeetWord &word : ParakeetModel::wordTimings(recognition.tokens))
        transcription.segments.append({word.text, word.start, word.end, QStringLiteral("word")});
    return transcription;
}

std::shared_ptr<StreamingTranscription> ParakeetTranscriber::makeStreamingTranscription()
{
    // A null result means that no live session can start yet.
    if (!m_engine.model() || !m_engine.state().isReady())
        return nullptr;
    // A session does not keep the engine alive. The engine itself must be owned by a shared_ptr;
    // otherwise this reference is empty and each decode ends in notReady.
    std::weak_ptr<ParakeetTranscriber> engine = weak_from_this();
    return std::make_shared<ParakeetStreamingTranscription>(
        previewPollInterval, [engine](std::vector<float> samples, CancellationToken token) {
            return decodeText(engine, std::move(samples), std::move(token));
        });
}

} // namespace vrell
