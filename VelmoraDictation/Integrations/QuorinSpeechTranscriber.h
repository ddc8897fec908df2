#pragma once

#include "QuorinSpeech.h"
#include "Transcriber.h"

#include <mutex>

namespace vrell {

// The compute application's shared speech as a speech engine: each
// transcription is one run on the host. Loading until the host reports the
// model installed and ready; never downloaded on this machine before that.
class QuorinSpeechTranscriber final : public Transcriber {
public:
    static constexpr double maxFileSeconds = 600;

    QuorinSpeechTranscriber(std::shared_ptr<QuorinSpeechClient> client, RecognitionMode mode,
                            std::optional<QString> languageCode);

    TranscriberState state() const override;
    QCoro::Task<void> prepare(ProgressCallback onProgress) override;
    // Ready and at most 9,600,000 samples, else QuorinSpeechError::unavailable.
    QCoro::Task<Transcription> transcribe(std::vector<float> samples) override;
    // Decoded to 16 kHz mono first; longer than 600 s is QuorinSpeechError::audio.
    QCoro::Task<Transcription> transcribeFile(QString filePath) override;
    bool modelIsDownloaded() const override;
    std::shared_ptr<StreamingTranscription> makeStreamingTranscription() override;

    const QString &modelID() const { return m_modelID; }

private:
    void setState(TranscriberState state, bool downloaded);

    std::shared_ptr<QuorinSpeechClient> m_client;
    QString m_modelID;
    std::optional<QString> m_languageCode;
    mutable std::mutex m_mutex;
    TranscriberState m_state = TranscriberState::loading();
    bool m_downloaded = false;
};

} // namespace vrell
