#pragma once

#include "Integrations/QuorinSpeech.h"
#include "LoopbackHttpServer.h"
#include "RunBlocking.h"
#include "Transcription.h"

#include <QJsonObject>
#include <QString>
#include <condition_variable>
#include <mutex>

namespace vrell::testing {

// Stands in for the compute application on this machine: a loopback HTTP
// server that speaks its shared-speech protocol (bearer token and client id
// checked, one scripted run id), and the private connection and discovery
// files it exports into a folder.
class FakeQuorinDesk {
public:
    struct Chunk {
        qint64 sequence = 0;
        qsizetype samples = 0;
    };

    explicit FakeQuorinDesk(const QString &folder);
    ~FakeQuorinDesk();

    QString connectionPath() const;
    QString discoveryPath() const;
    // Exports again with a new token: the connection's identity changes.
    void reexport();
    QString token() const;
    LoopbackHttpServer &server() { return m_server; }
    const LoopbackHttpServer &server() const { return m_server; }

    // What the server answers; change before the request is made.
    QJsonObject capabilities;
    QString runID = QStringLiteral("6F1C1D5E-93B4-4C8A-9E1A-2B5C7D9E0F11");
    QByteArray events;
    Transcription transcript;

    // Makes the begin request wait until releaseBegin().
    void holdBegin();
    void releaseBegin();

    // Seen by the server, safe to read from the test thread.
    QList<Chunk> chunks() const;
    std::vector<float> receivedSamples() const;
    int cancels() const;
    int finishes() const;
    QList<QJsonObject> beginBodies() const;
    int requestsWithPath(const QString &path) const;

    static QJsonObject readyCapabilities();

private:
    void writeFiles();
    bool authorised(const LoopbackHttpServer::Request &request) const;
    void routeAll();

    QString m_folder;
    QString m_token;
    LoopbackHttpServer m_server;
    mutable std::mutex m_mutex;
    std::condition_variable m_beginReleased;
    bool m_holdBegin = false;
    QList<Chunk> m_chunks;
    std::vector<float> m_samples;
    QList<QJsonObject> m_beginBodies;
    int m_cancels = 0;
    int m_finishes = 0;
};

// The kind of shared-speech error a call ends with, or nothing when it
// succeeds.
template <typename T> std::optional<QuorinSpeechError::Kind> speechFailure(QCoro::Task<T> task)
{
    try {
        runBlocking(task);
        return std::nullopt;
    } catch (const QuorinSpeechError &error) {
        return error.kind();
    }
}

} // namespace vrell::testing
