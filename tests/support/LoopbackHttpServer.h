#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QUrl>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThread;
class QObject;

namespace vrell::testing {

// A real HTTP/1.1 server on 127.0.0.1 (port 0) in its own thread, standing in
// for the account service, update feed, model hub and compute application.
// Replies are scripted per method and path; every request is recorded. Given
// a certificate and key, it speaks HTTPS instead.
class LoopbackHttpServer {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // What an HTTPS server presents: its certificate (chain first) and key.
    struct TlsIdentity {
        QList<QSslCertificate> certificateChain;
        QSslKey privateKey;
    };

    struct Request {
        QByteArray method;
        QByteArray target; // path and query, as sent
        Headers headers;
        QByteArray body;

        QString path() const;
        QByteArray header(QByteArrayView name) const;
    };

    struct Reply {
        enum class Behaviour {
            Complete, // send everything, then close
            Stall, // send nothing until releaseStalled() or the server stops
            DropMidway, // announce the whole body, send `partialBytes` of it, close
            HoldMidway, // announce the whole body, send `partialBytes` of it, then as Stall
            Unsized, // no Content-Length: the body ends when the server closes
            Raw, // `body` alone instead of an HTTP reply, then close; empty closes at once
        };

        int status = 200;
        Headers headers;
        QByteArray body;
        Behaviour behaviour = Behaviour::Complete;
        qsizetype partialBytes = 0;

        static Reply bytes(QByteArray body, int status = 200, QByteArray contentType = "application/octet-stream");
        static Reply json(const QJsonValue &value, int status = 200);
        static Reply redirect(const QByteArray &location, int status = 302);
        static Reply stall();
        static Reply dropMidway(QByteArray body, qsizetype partialBytes);
        static Reply holdMidway(QByteArray body, qsizetype partialBytes);
        static Reply unsized(QByteArray body, QByteArray contentType = "application/octet-stream");
        static Reply raw(QByteArray bytes);
    };

    using Handler = std::function<Reply(const Request &)>;

    LoopbackHttpServer();
    explicit LoopbackHttpServer(std::optional<TlsIdentity> tls);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>", or "https://..." when serving TLS
    QUrl baseUrl() const;

    // Answers `method` on `path` (without query); a later route replaces it.
    // Unrouted requests get 404.
    void route(const QByteArray &method, const QString &path, Reply reply);
    // Handlers run on the server's thread.
    void route(const QByteArray &method, const QString &path, Handler handler);

    QList<Request> requests() const;
    void releaseStalled();
    // Stalled or held replies whose client is still connected.
    int heldConnections() const;

private:
    class Worker;

    Reply replyFor(const Request &request);
    // Runs `work` on the server's thread; returns once it has run.
    void onServerThread(const std::function<void()> &work) const;

    mutable std::mutex m_mutex;
    QMap<QPair<QByteArray, QString>, Handler> m_routes;
    QList<Request> m_requests;
    std::unique_ptr<QThread> m_thread;
    Worker *m_worker = nullptr;
    quint16 m_port = 0;
    bool m_secure = false;
};

} // namespace vrell::testing
