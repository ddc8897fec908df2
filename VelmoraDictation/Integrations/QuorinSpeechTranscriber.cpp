/*
 * Presents a host connection as a speech engine by wrapping each recording in a
 * QuorinSpeechStream. prepare has to succeed first, since transcribe and
 * makeStreamingTranscription both depend on the ready state it sets. transcribeFile decodes on a
 * pool thread and then follows the same path as transcribe. The mutex guards the state and the
 * downloaded flag, so both can be read from other threads.
 */
#include "QuorinSpeechTranscriber.h"

#include "AudioFileDecoder.h"
#include "PoolTask.h"
#include "QuorinSpeechStream.h"
#include "SpeechBuffer.h"

#include <qcoro/qcorofuture.h>

namespace vrell {

QuorinSpeechTranscriber::QuorinSpeechTranscriber(std::shared_ptr<QuorinSpeechClient> client, RecognitionMode mode,
                                                 std::optional<QString> languageCode)
    : m_client(std::move(client))
    , m_modelID(QuorinSpeechClient::modelID(mode))
    , m_languageCode(std::move(languageCode))
{
}

TranscriberState QuorinSpeechTranscriber::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

bool QuorinSpeechTranscriber::modelIsDownloaded() const
{
    std::lock_guard lock(m_mutex);
    return m_downloaded;
}

void QuorinSpeechTranscriber::setState(TranscriberState state, bool downloaded)
{
    std::lock_guard lock(m_mutex);
    m_state = std::move(state);
    // Once set, the flag stays set: a later failed prepare changes the state but does not take the
    // download back.
    m_downloaded = m_downloaded || downloaded;
}

QCoro::Task<void> QuorinSpeechTranscriber::prepare(ProgressCallback onProgress)
{
    std::exception_ptr failure;
    QString message;
    try {
        auto preparing = m_client->prepare(m_modelID);
        co_await preparing;
    } catch (const UserFacingError &error) {
        failure = std::current_exception();
        message = error.message();
    } catch (const std::exception &error) {
        failure = std::current_exception();
        message = QString::fromUtf8(error.what());
    }
    // The state is stored before the rethrow, so a caller that catches the error already sees the
    // engine as failed. A later successful prepare replaces it with ready.
    if (failure) {
        setState(TranscriberState::failed(message), false);
        std::rethrow_exception(failure);
    }
    setState(TranscriberState::ready(), true);
    if (onProgress)
        onProgress(1.0);
}

QCoro::Task<Transcription> QuorinSpeechTranscriber::transcribe(std::vector<float> samples)
{
    if (!state().isReady() || samples.size() > SpeechBuffer::maxRunSamples)
        throw QuorinSpeechError::unavailable();
    // The stream must live until the result arrives, as its destructor cancels the run. The
    // samples go in before finish(), after which the buffer ignores them.
    const auto stream = std::make_shared<QuorinSpeechStream>(m_client, m_modelID, m_languageCode);
    stream->append(samples);
    auto finishing = stream->finish();
    co_return co_await finishing;
}

QCoro::Task<Transcription> QuorinSpeechTranscriber::transcribeFile(QString filePath)
{
    // The worker hands its failure back as it was, not wrapped by the future.
    struct Decoded {
        std::vector<float> samples;
        std::exception_ptr failure;
    };
    QFuture<Decoded> decoding = runOnPool([filePath] {
        try {
            return Decoded{AudioFileDecoder::decode(filePath, maxFileSeconds), nullptr};
        } catch (...) {
            return Decoded{{}, std::current_exception()};
        }
    });
    Decoded decoded = co_await decoding;
    try {
        // Rethrowing inside a try lets the handler pick out TooLong alone; other decoding errors
        // reach the caller unchanged.
        if (decoded.failure)
            std::rethrow_exception(decoded.failure);
    } catch (const AudioFileDecoder::TooLong &) {
        throw QuorinSpeechError::audio();
    }
    // The ready check happens in here, after decoding. A file of 600 s at 16 kHz gives 9,600,000
    // samples, exactly the most that transcribe accepts.
    auto transcribing = transcribe(std::move(decoded.samples));
    co_return co_await transcribing;
}

std::shared_ptr<StreamingTranscription> QuorinSpeechTranscriber::makeStreamingTranscription()
{
    // Callers must expect null until prepare has succeeded.
    if (!state().isReady())
        return nullptr;
    return std::make_shared<QuorinSpeechStream>(m_client, m_modelID, m_languageCode);
}

} // namespace vrell
