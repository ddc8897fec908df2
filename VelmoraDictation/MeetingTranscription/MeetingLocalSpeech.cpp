/*
 * Loads a speech recogniser and a voice-activity detector for meetings and runs audio through
 * them. Each preparation goes through the meeting model preparation gate and stores its result in
 * a member only once it has succeeded, so m_engine and m_states double as the ready marks that
 * transcribe() and score() test. Decodes queue in m_inference, while detector work runs on
 * m_detectorThread. The preparations write members after their awaits, so the object has to
 * outlive them.
 */
#include "MeetingLocalSpeech.h"

#include "HubClient.h"
#include "KeptModelFile.h"
#include "MeetingLevelScorer.h"
#include "MeetingSpeechError.h"
#include "MeetingSpeechModelPreparation.h"
#include "ModelDirectories.h"
#include "ModelRepositories.h"
#include "ParakeetTranscriber.h"
#include "TranscriberError.h"
#include "VoiceActivityStream.h"
#include "WorkerThread.h"

#include <QDir>
#include <algorithm>
#include <cmath>

namespace vrell {
namespace {

// Clears a preparing flag however the preparation ends.
class PreparingFlag {
public:
    explicit PreparingFlag(bool &flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~PreparingFlag() { m_flag = false; }
    PreparingFlag(const PreparingFlag &) = delete;
    PreparingFlag &operator=(const PreparingFlag &) = delete;

private:
    // Refers to a member of the owner, so the owner must outlive the coroutine frame that holds
    // this object.
    bool &m_flag;
};

// The detector scores 512-sample windows; a frame of the pipeline holds
// several. Its one score is the highest window probability, so a frame
// counts as speech when any part of it does and word edges inside a frame
// are not cut off.
float frameProbability(const std::vector<float> &windows)
{
    // max_element() of an empty range is its end, which must not be dereferenced, so no windows
    // score 0. Windows of 0.1, 0.8 and 0.3 give 0.8.
    if (windows.empty())
        return 0;
    return *std::max_element(windows.begin(), windows.end());
}

} // namespace

QString MeetingLocalSpeech::voiceActivityModelPath()
{
    return QDir(ModelDirectories::voiceActivity())
        .filePath(QString::fromUtf8(ModelRepositories::voiceActivityModelFile));
}

MeetingLocalSpeech::MeetingLocalSpeech() = default;

// The detector's thread finishes the scores still queued, which hold the
// streams themselves.
MeetingLocalSpeech::~MeetingLocalSpeech() = default;

QCoro::Task<void> MeetingLocalSpeech::prepare(bool allowDownloads, ProgressCallback onProgress, CancellationToken token)
{
    if (m_engine)
        co_return;
    // A second caller is refused instead of joining the preparation under way. Nothing suspends
    // between this test and setting the flag, so two calls on the one thread cannot both pass.
    if (m_preparing)
        throw MeetingSpeechError(MeetingSpeechError::Kind::preparing);
    const PreparingFlag preparing(m_preparing);
    QCoro::Task<void> preparingRecogniser = prepareRecogniser(allowDownloads, std::move(onProgress), token);
    co_await preparingRecogniser;
}

QCoro::Task<void> MeetingLocalSpeech::prepareRecogniser(bool allowDownloads, ProgressCallback onProgress,
                                                        CancellationToken token)
{
    // Kept local until it is prepared, so isReady() stays false meanwhile and a failed attempt
    // leaves m_engine null; the next attempt builds a new engine.
    auto engine = std::make_shared<ParakeetTranscriber>(std::nullopt, allowDownloads, false, m_digests);
    QCoro::Task<void> running = MeetingSpeechModelPreparation::run(
        allowDownloads,
        [engine, onProgress, token]() {
            return engine->prepare(
                [onProgress, token](double fraction) {
                    if (token.isCancelled() || !onProgress)
                        return;
                    // NaN is tested first because clamp() would pass it through: 1.2 becomes 1,
                    // -0.1 becomes 0 and NaN becomes 0.
                    onProgress(std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0));
                },
                token);
        },
        token);
    co_await running;
    // A cancellation that arrives while the run completes still counts, and the prepared engine is
    // dropped.
    token.throwIfCancelled();
    m_engine = std::move(engine);
}

QCoro::Task<void> MeetingLocalSpeech::prepareVoiceActivity(bool allowDownloads, ProgressCallback onProgress,
                                                           CancellationToken token)
{
    if (m_states)
        co_return;
    if (m_preparingVAD)
        throw MeetingSpeechError(MeetingSpeechError::Kind::preparing);
    const PreparingFlag preparing(m_preparingVAD);
    QCoro::Task<void> preparingDetector = prepareDetector(allowDownloads, std::move(onProgress), token);
    co_await preparingDetector;
}

QCoro::Task<void> MeetingLocalSpeech::prepareDetector(bool allowDownloads, ProgressCallback onProgress,
                                                      CancellationToken token)
{
    const QString path = voiceActivityModelPath();
    const KeptModelFile model(path, m_digests);
    // Copied, like the path and the model, so that the work captures no this; only the detector
    // thread is taken by reference and must live as long as the work runs.
    const VerifiedFileDigests digests = m_digests;
    SerialExecutor &detectorThread = m_detectorThread;
    QCoro::Task<void> running = MeetingSpeechModelPreparation::run(
        allowDownloads,
        [allowDownloads, path, model, digests, onProgress, token, &detectorThread]() -> QCoro::Task<void> {
            // Only a file with the digest the hub listed reaches the library,
            // whose loader leaks what it read of a damaged one.
            QCoro::Task<bool> checking = runOnWorker([model] { return model.isIntact(); });
            const bool intact = co_await checking;
            if (!intact) {
                // Without leave to download, a file that is not intact ends the preparation before
                // a hub client is made.
                if (!allowDownloads)
                    throw TranscriberError::notReady();
                HubClient hub(HubClient::endpointFromEnvironment(), digests);
                QCoro::Task<void> fetching = model.fetch(
                    hub, QString::fromUtf8(ModelRepositories::voiceActivityRepository),
                    [onProgress, token](double fraction) {
                        if (!token.isCancelled() && onProgress)
                            onProgress(fraction);
                    },
                    token);
                co_await fetching;
            }
            // Proves the file loads before any meeting relies on it.
            QCoro::Task<bool> loading = runOnEngineThread(
                detectorThread, [path] { return VoiceActivityStream::load(path) != nullptr; });
            co_await loading;
        },
        token);
    co_await running;
    token.throwIfCancelled();
    // Every track starts from a fresh detector state.
    m_states = std::make_shared<DetectorStates>([path] { return VoiceActivityStream::load(path); });
}

QCoro::Task<Transcription> MeetingLocalSpeech::transcribe(std::vector<float> samples)
{
    if (!m_engine)
        throw MeetingSpeechError(MeetingSpeechError::Kind::notPrepared);
    // The queued job owns a share of the engine, so the engine outlives the wait for its turn.
    std::shared_ptr<ParakeetTranscriber> engine = m_engine;
    QCoro::Task<Transcription> transcribing = m_inference.run(
        [engine, samples = std::move(samples)]() mutable { return engine->transcribe(std::move(samples)); });
    co_return co_await transcribing;
}

QCoro::Task<float> MeetingLocalSpeech::score(std::vector<float> samples, MeetingTrack track, bool reset)
{
    // The level score keeps nothing between frames, so track and reset have no part in it.
    if (!m_states)
        co_return MeetingLevelScorer::probability(samples);
    // The job takes its own share of the states and the moved samples, and step() runs only on the
    // detector's thread, which spares the states a lock.
    QCoro::Task<std::vector<float>> scoring = runOnEngineThread(
        m_detectorThread, [states = m_states, samples = std::move(samples), track, reset] {
            return states->step(track, samples, reset);
        });
    const std::vector<float> windows = co_await scoring;
    co_return frameProbability(windows);
}

} // namespace vrell
