#pragma once

#include "QuorinSpeech.h"

namespace vrell {

class LoopbackListeners;

// The compute application's shared speech as dictation uses it: the user's
// connection file, clients over loopback HTTP and engines served by them.
class ConnectedQuorinSpeech final : public QuorinSpeech {
public:
    explicit ConnectedQuorinSpeech(std::shared_ptr<const LoopbackListeners> listeners);

    QString connectionIdentity(const QString &path) override;
    std::shared_ptr<QuorinSpeechClient> makeClient(const QString &path, const QString &identity, const QString &epoch,
                                                   AccessCheck check) override;
    std::shared_ptr<Transcriber> makeTranscriber(std::shared_ptr<QuorinSpeechClient> client, RecognitionMode mode,
                                                 std::optional<QString> languageCode) override;

private:
    std::shared_ptr<const LoopbackListeners> m_listeners;
};

} // namespace vrell
