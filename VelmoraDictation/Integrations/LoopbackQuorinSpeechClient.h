#pragma once

#include "HttpClient.h"
#include "QuorinSpeech.h"
#include "QuorinSpeechCapabilities.h"

#include <QJsonObject>
#include <chrono>

namespace vrell {

class LoopbackListeners;
struct QuorinComputeConnection;

// The client of the compute application's shared speech over loopback HTTP.
// Bound to one connection file, the identity it had when the client was made
// and one speech epoch: before and after every request it runs the access
// check and reads the connection file again, and drops a reply once either
// has changed. Each request travels on a connection of its own, with no
// proxy, cookies, cache or redirects.
class LoopbackQuorinSpeechClient final : public QuorinSpeechClient {
public:
    // Performs one request and gives the reply body; throws QuorinSpeechError
    // for what the host answered and HttpError for transport failures.
    using Transport = std::function<QCoro::Task<QByteArray>(HttpRequest, CancellationToken)>;

    static constexpr qint64 maxReplyBytes = 262144;
    static constexpr qsizetype maxChunkSamples = 65536;

    LoopbackQuorinSpeechClient(QString path, QString identity, QString epoch, QuorinSpeech::AccessCheck check,
                               std::shared_ptr<const LoopbackListeners> listeners, Transport transport = {});

    // The default transport: only http://127.0.0.1 with a port (else access),
    // and only to a port whose listener belongs to this user (else
    // unavailable), so the token never reaches another user's server.
    static Transport loopbackTransport(std::shared_ptr<const LoopbackListeners> listeners);

    // A finished run's transcript within the host's bounds (confidence
    // 0...1, at most 600 s of audio, at most 10,000 timed segments within
    // 610 s), else QuorinSpeechError::response.
    static void requireSound(const Transcription &transcription);

    QCoro::Task<QuorinSpeechCapabilities> capabilities();
    QCoro::Task<QuorinSpeechCapabilities> availability(QString modelID);

    QCoro::Task<void> checkAvailability(QString modelID) override;
    QCoro::Task<void> setup(QString modelID) override;
    QCoro::Task<void> prepare(QString modelID) override;
    QCoro::Task<QString> begin(QString modelID, std::optional<QString> languageCode) override;
    QCoro::Task<void> append(std::vector<float> samples, QString runID, qint64 sequence,
                             CancellationToken token) override;
    QCoro::Task<Transcription> finish(QString runID, CancellationToken token) override;
    QCoro::Task<void> cancel(QString runID) override;
    QCoro::Task<void> previews(QString runID, std::function<void(LiveTranscript)> update,
                               CancellationToken token) override;

private:
    QCoro::Task<QByteArray> request(QByteArray method, QString path, std::optional<QJsonObject> body,
                                    std::chrono::seconds timeout, CancellationToken token);
    QCoro::Task<void> requireAccess(CancellationToken token) const;
    QuorinComputeConnection currentConnection() const;
    HttpRequest httpRequest(const QuorinComputeConnection &connection, QByteArray method, const QString &path,
                            const std::optional<QJsonObject> &body, std::chrono::seconds timeout) const;

    QString m_path;
    QString m_identity;
    QString m_epoch;
    QuorinSpeech::AccessCheck m_check;
    std::shared_ptr<const LoopbackListeners> m_listeners;
    Transport m_transport;
};

} // namespace vrell
