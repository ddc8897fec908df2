#pragma once

#include "CancellationToken.h"
#include "RecognitionMode.h"
#include "Transcription.h"
#include "UserFacingError.h"

#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace vrell {

class Transcriber;

// Why the compute application's speech cannot serve this request.
class QuorinSpeechError : public UserFacingError {
public:
    enum class Kind { HostUnavailable, Unavailable, Access, Changed, Response, Audio };

    static QuorinSpeechError hostUnavailable(const QString &text) { return {Kind::HostUnavailable, text}; }
    static QuorinSpeechError unavailable();
    static QuorinSpeechError access();
    static QuorinSpeechError changed();
    static QuorinSpeechError response();
    static QuorinSpeechError audio();

    Kind kind() const { return m_kind; }

private:
    QuorinSpeechError(Kind kind, const QString &text)
        : UserFacingError(text)
        , m_kind(kind)
    {
    }

    Kind m_kind;
};

// Why a chosen connection file cannot be used.
class QuorinComputeConnectionError : public UserFacingError {
public:
    enum class Kind { NotAConnection, NotPrivate, NotLoopback };

    static QuorinComputeConnectionError notAConnection();
    static QuorinComputeConnectionError notPrivate();
    static QuorinComputeConnectionError notLoopback();

    Kind kind() const { return m_kind; }

private:
    QuorinComputeConnectionError(Kind kind, const QString &text)
        : UserFacingError(text)
        , m_kind(kind)
    {
    }

    Kind m_kind;
};

// One connection to the compute application's shared speech, built under a
// speech epoch. Before each request it runs its access check, whose throw
// aborts the request with that error.
class QuorinSpeechClient {
public:
    // The model of each recognition mode: fast first, multilingual second.
    static inline const std::array<QString, 2> modelIDs{
        QStringLiteral("parakeet-tdt-0.6b-v3-coreml"), QStringLiteral("openai_whisper-large-v3-v20240930_turbo_632MB")};
    static QString modelID(RecognitionMode mode);

    virtual ~QuorinSpeechClient() = default;

    // Succeeds when the host is reachable and grants the model.
    virtual QCoro::Task<void> checkAvailability(QString modelID) = 0;
    // Asks the host to install the model; long-running.
    virtual QCoro::Task<void> setup(QString modelID) = 0;
    // Succeeds only when the model is installed and ready, else throws unavailable.
    virtual QCoro::Task<void> prepare(QString modelID) = 0;

    // One run carries one recording: begin, audio chunks numbered 0, 1, 2, …,
    // then finish or cancel; previews arrive alongside. `token` stops a call
    // at its next check and aborts its transfer.
    //
    // Prepares first; gives the host's run id exactly as received.
    virtual QCoro::Task<QString> begin(QString modelID, std::optional<QString> languageCode) = 0;
    // 1 to 65,536 finite samples within -1...1, else QuorinSpeechError::audio
    // without contacting the host.
    virtual QCoro::Task<void> append(std::vector<float> samples, QString runID, qint64 sequence,
                                     CancellationToken token) = 0;
    virtual QCoro::Task<Transcription> finish(QString runID, CancellationToken token) = 0;
    // Best effort, never throws; still sent after the access check fails.
    virtual QCoro::Task<void> cancel(QString runID) = 0;
    // Follows the run's previews until it completes, is cancelled or the host
    // closes the stream; `update` runs once per preview, in order.
    virtual QCoro::Task<void> previews(QString runID, std::function<void(LiveTranscript)> update,
                                       CancellationToken token) = 0;
};

// The compute-application integration as dictation uses it: reading the
// private connection file, and building clients and shared-speech engines.
class QuorinSpeech {
public:
    // Throws to abort a request; may run on any thread.
    using AccessCheck = std::function<QCoro::Task<void>()>;

    virtual ~QuorinSpeech() = default;

    // Reads and validates the connection file (and the discovery file it
    // names) and gives the connection's identity. Throws
    // QuorinComputeConnectionError.
    virtual QString connectionIdentity(const QString &path) = 0;
    // `epoch` is upper-case UUID text.
    virtual std::shared_ptr<QuorinSpeechClient> makeClient(const QString &path, const QString &identity,
                                                           const QString &epoch, AccessCheck check) = 0;
    // An engine served through the client: loading until prepared, never
    // downloaded on this machine.
    virtual std::shared_ptr<Transcriber> makeTranscriber(std::shared_ptr<QuorinSpeechClient> client,
                                                         RecognitionMode mode, std::optional<QString> languageCode) = 0;
};

} // namespace vrell
