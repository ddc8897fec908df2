#pragma once

#include "AsyncSerialGate.h"
#include "EngineState.h"
#include "InferenceSerialGate.h"
#include "KeptModelFile.h"
#include "SerialExecutor.h"
#include "Transcriber.h"
#include "WhisperLanguages.h"
#include "WhisperModel.h"

#include <optional>

namespace vrell {

// The multilingual engine: Whisper large-v3 turbo on libwhisper, one fixed
// language or detection per recording, with its own model cache
// (WhisperModelCache). It offers no live preview.
class WhisperTranscriber final : public Transcriber {
public:
    // No folder means defaultCacheDirectory(). The language is checked by
    // prepare(). Configures the model gateway; reads only the cache manifest,
    // the model's recorded digest and the status of the files they list.
    // `digests` tells which versions of the model file were found intact;
    // its owner shares it with whatever checks the same file.
    explicit WhisperTranscriber(std::optional<QString> languageCode = std::nullopt,
                                std::optional<QString> cacheDirectory = std::nullopt, bool allowDownload = true,
                                bool cpuOnly = false, VerifiedFileDigests digests = {});

    static QString defaultCacheDirectory();
    static const QList<SupportedLanguage> &supportedLanguages() { return WhisperLanguages::supportedLanguages(); }
    static WhisperDecodingOptions decodingOptions(const std::optional<QString> &languageCode);
    // Text, segments, confidence and language of the engine's results.
    static Transcription makeTranscription(const std::vector<WhisperResult> &results, qsizetype sampleCount,
                                           double processingTime);

    const QString &cacheDirectory() const { return m_cacheDirectory; }
    const std::optional<QString> &languageCode() const { return m_languageCode; }

    TranscriberState state() const override { return m_engine.state(); }
    QCoro::Task<void> prepare(ProgressCallback onProgress) override;
    QCoro::Task<Transcription> transcribe(std::vector<float> samples) override;
    QCoro::Task<Transcription> transcribeFile(QString filePath) override;
    bool modelIsDownloaded() const override;

private:
    QCoro::Task<void> prepareBody(ProgressCallback onProgress);
    QCoro::Task<void> fetchAndLoad(ProgressCallback onProgress);
    QCoro::Task<void> download(ProgressCallback onProgress);
    QCoro::Task<Transcription> decode(std::function<std::vector<float>()> samples);

    EngineState<WhisperModel> m_engine;
    AsyncSerialGate m_prepareGate;
    InferenceSerialGate m_inferenceGate;
    std::optional<QString> m_languageCode;
    QString m_cacheDirectory;
    VerifiedFileDigests m_digests;
    KeptModelFile m_model;
    bool m_allowDownload;
    // The CPU is all this build uses; kept so callers state their wish alike.
    bool m_cpuOnly;
    // Loading and every decode run here, one at a time.
    SerialExecutor m_engineThread{QStringLiteral("Whisper engine")};
};

} // namespace vrell
