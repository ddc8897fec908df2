#pragma once

#include "AsyncSerialGate.h"
#include "EngineState.h"
#include "InferenceSerialGate.h"
#include "KeptModelFile.h"
#include "ParakeetModel.h"
#include "SerialExecutor.h"
#include "Transcriber.h"

#include <optional>

namespace vrell {

// The fast engine: Parakeet TDT 0.6B v3 on whisper.cpp's parakeet library,
// with word timings and live previews. Create it with std::make_shared: the
// preview sessions hold it weakly.
class ParakeetTranscriber final : public Transcriber, public std::enable_shared_from_this<ParakeetTranscriber> {
public:
    static constexpr std::chrono::nanoseconds previewPollInterval{250'000'000};

    // No folder means defaultCacheDirectory(). Configures the model gateway.
    // `digests` tells which versions of the model file were found intact;
    // its owner shares it with whatever checks the same file.
    explicit ParakeetTranscriber(std::optional<QString> cacheDirectory = std::nullopt, bool allowDownload = true,
                                 bool cpuOnly = false, VerifiedFileDigests digests = {});

    static QString defaultCacheDirectory();
    static QString cancelledMessage();

    const QString &cacheDirectory() const { return m_cacheDirectory; }
    QString modelPath() const;

    TranscriberState state() const override { return m_engine.state(); }
    QCoro::Task<void> prepare(ProgressCallback onProgress) override;
    // Cancelling `token` stops the model's download and ends the preparation
    // with CancelledError; a caller that joined the preparation in flight
    // shares its outcome.
    QCoro::Task<void> prepare(ProgressCallback onProgress, CancellationToken token);
    QCoro::Task<Transcription> transcribe(std::vector<float> samples) override;
    // Throws CancelledError soon after `token` is cancelled, even mid-decode.
    QCoro::Task<Transcription> transcribe(std::vector<float> samples, CancellationToken token);
    QCoro::Task<Transcription> transcribeFile(QString filePath) override;
    bool modelIsDownloaded() const override;
    std::shared_ptr<StreamingTranscription> makeStreamingTranscription() override;

    static Transcription makeTranscription(const ParakeetRecognition &recognition);

private:
    QCoro::Task<void> prepareBody(ProgressCallback onProgress, CancellationToken token);
    QCoro::Task<void> fetchAndLoad(ProgressCallback onProgress, CancellationToken token);
    QCoro::Task<void> download(ProgressCallback onProgress, CancellationToken token);
    QCoro::Task<Transcription> recognise(std::function<ParakeetRecognition(const ParakeetModel &)> work,
                                         CancellationToken token = {});

    EngineState<ParakeetModel> m_engine;
    AsyncSerialGate m_prepareGate;
    InferenceSerialGate m_inferenceGate;
    QString m_cacheDirectory;
    VerifiedFileDigests m_digests;
    KeptModelFile m_model;
    bool m_allowDownload;
    // The CPU is all this build uses; kept so callers state their wish alike.
    bool m_cpuOnly;
    // Loading and every recognition run here, one at a time.
    SerialExecutor m_engineThread{QStringLiteral("Parakeet engine")};
};

} // namespace vrell
