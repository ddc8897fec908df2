#pragma once

#include "NewestValueChannel.h"
#include "QuorinSpeech.h"
#include "Transcriber.h"

#include <QFuture>

namespace vrell {

class SpeechBuffer;

// One recording transcribed by the compute application as one run: begun at
// once, fed in chunks as they fill (checked every 100 ms), finished after
// finish(); previews arrive alongside. A run that fails or is cancelled after
// the host created it is cancelled on the host, even when the cancel came
// while the run was still being begun. Lives on the thread of an event loop;
// append() may come from any thread.
class QuorinSpeechStream final : public StreamingTranscription {
public:
    QuorinSpeechStream(std::shared_ptr<QuorinSpeechClient> client, QString modelID,
                       std::optional<QString> languageCode);
    ~QuorinSpeechStream() override;

    void append(std::span<const float> samples) override;
    QCoro::Task<std::optional<LiveTranscript>> nextUpdate() override;
    QCoro::Task<Transcription> finish() override;
    QCoro::Task<void> cancel() override;

private:
    std::shared_ptr<SpeechBuffer> m_buffer;
    NewestValueChannel<LiveTranscript> m_updates;
    CancellationToken m_runToken;
    QFuture<Transcription> m_result;
};

} // namespace vrell
