/*
 * Turns a connection file's path into an identity, path and identity into a client, and a client
 * into a transcriber. The listeners given at construction are the one thing kept, and each client
 * made here shares them.
 */
#include "ConnectedQuorinSpeech.h"

#include "LoopbackQuorinSpeechClient.h"
#include "QuorinComputeConnection.h"
#include "QuorinSpeechTranscriber.h"

namespace vrell {

ConnectedQuorinSpeech::ConnectedQuorinSpeech(std::shared_ptr<const LoopbackListeners> listeners)
    : m_listeners(std::move(listeners))
{
}

QString ConnectedQuorinSpeech::connectionIdentity(const QString &path)
{
    // Reads the file anew on each call and keeps nothing, so a changed file shows in the next
    // identity asked for.
    return QuorinComputeConnection::read(path).identity();
}

std::shared_ptr<QuorinSpeechClient> ConnectedQuorinSpeech::makeClient(const QString &path, const QString &identity,
                                                                      const QString &epoch, AccessCheck check)
{
    return std::make_shared<LoopbackQuorinSpeechClient>(path, identity, epoch, std::move(check), m_listeners);
}

std::shared_ptr<Transcriber> ConnectedQuorinSpeech::makeTranscriber(std::shared_ptr<QuorinSpeechClient> client,
                                                                    RecognitionMode mode,
                                                                    std::optional<QString> languageCode)
{
    return std::make_shared<QuorinSpeechTranscriber>(std::move(client), mode, std::move(languageCode));
}

} // namespace vrell
