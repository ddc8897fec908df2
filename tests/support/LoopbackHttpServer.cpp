/*
 * Serves scripted HTTP/1.1 replies from a QThread of its own. The Worker owns the listening server
 * and its sockets; other threads reach it through onServerThread, which posts a WorkEvent and
 * waits for its promise. A request gathers in a buffer made by accept, is parsed by serve,
 * recorded and matched to a handler by replyFor, and answered by respond. The routes and recorded
 * requests are used from both sides, under m_mutex.
 */
#include "LoopbackHttpServer.h"

#include "ThreadSanitizer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <future>

namespace vrell::testing {

QString LoopbackHttpServer::Request::path() const
{
    // Cut before decoding, so an encoded question mark stays part of the path. For "/a%20b?x=1"
    // the query starts at index 6 and the result is "/a b".
    const qsizetype query = target.indexOf('?');
    return QUrl::fromPercentEncoding(query < 0 ? target : target.left(query));
}

QByteArray LoopbackHttpServer::Request::header(QByteArrayView name) const
{
    // The first match wins when a header is repeated, and a missing header gives an empty array.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

LoopbackHttpServer::Reply LoopbackHttpServer::Reply::bytes(QByteArray body, int status, QByteArray contentType)
{
    Reply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", std::move(contentType)}};
    reply.body = std::move(body);
    return reply;
}

LoopbackHttpServer::Reply LoopbackHttpServer::Reply::json(const QJsonValue &value, int status)
{
    // A value that is neither an array nor an object becomes an empty object, so json(5) sends
    // "{}".
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return bytes(document.toJson(QJsonDocument::Compact), status, "application/json");
}

LoopbackHttpServer::Reply LoopbackHttpServer::Reply::redirect(const QByteArray &location, int status)
{
    Reply reply;
    reply.status = status;
    reply.headers = {{"Location", location}};
    return reply;
}

LoopbackHttpServer::Reply LoopbackHttpServer::Reply::stall()
{
    Reply reply;
    reply.behaviour = Behaviour::Stall;
    return reply;
}

LoopbackHttpServer::Reply LoopbackHttpServer::Reply::dropMidway(QByteArray body, qsizetype partialBytes)
{
    Reply reply = bytes(std::move(body));
    reply.behaviour = Behaviour::DropMidway;
    // The whole body is kept, since Content-Length is taken from its size: 10 bytes with
    // partialBytes 4 announce 10 and send 4.
    reply.partialBytes = partialBytes;
    return reply;
}

LoopbackHttpServer::Reply LoopbackHttpServer::Reply::holdMidway(QByteArray body, qsizetype partialBytes)
{
    Reply reply = dropMidway(std::move(body), partialBytes);
    reply.behaviour = Behaviour::HoldMidway;
    return reply;
}

LoopbackHttpServer::Reply LoopbackHttpServer::Reply::unsized(QByteArray body, QByteArray contentType)
{
    Reply reply = bytes(std::move(body), 200, std::move(contentType));
    reply.behaviour = Behaviour::Unsized;
    return reply;
}

LoopbackHttpServer::Reply LoopbackHttpServer::Reply::raw(QByteArray bytes)
{
    Reply reply;
    reply.body = std::move(bytes);
    reply.behaviour = Behaviour::Raw;
    return reply;
}

namespace {

// Work for the server's thread, handed over as an event of ours: built
// before Qt takes it, so nothing of it is written inside Qt's queue.
struct WorkEvent final : QEvent {
    static constexpr Type workType = Type(QEvent::User + 1);

    WorkEvent(const std::function<void()> &work, std::promise<void> &done)
        : QEvent(workType)
        , work(work)
        , done(done)
    {
    }

    // Both references point at what the caller of onServerThread holds, which stays alive because
    // that call waits for the promise.
    const std::function<void()> &work;
    std::promise<void> &done;
};

} // namespace

// Lives on the server thread: accepts connections, parses requests, writes replies.
class LoopbackHttpServer::Worker : public QObject {
public:
    explicit Worker(LoopbackHttpServer &owner)
        : m_owner(owner)
    {
    }

    bool event(QEvent *event) override
    {
        // Before the event is read: it may be work handed over to this worker.
        ThreadSanitizer::handedOver(this);
        if (event->type() != WorkEvent::workType)
            return QObject::event(event);
        auto *handed = static_cast<WorkEvent *>(event);
        // The work may delete this worker: nothing of it is touched after.
        handed->work();
        // Wakes the thread waiting in onServerThread, so results the work wrote are ready for it
        // to read.
        handed->done.set_value();
        return true;
    }

    quint16 listen(const std::optional<TlsIdentity> &tls)
    {
        m_server = tls ? secureServer(*tls) : new QTcpServer(this);
        // Port 0 lets the system choose a free port. A returned 0 therefore means failure, which
        // the constructor turns into an exception.
        if (!m_server->listen(QHostAddress::LocalHost, 0))
            return 0;
        // Announced once a connection is ready for requests: after the
        // handshake when serving TLS.
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            // Taken until none is left, so no connection waits for a later signal.
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                accept(socket);
        });
        return m_server->serverPort();
    }

    void releaseStalled()
    {
        // The list is emptied before the sockets are aborted, so a second call finds nothing to
        // do. A socket already deleted after its client left reads as null.
        for (const QPointer<QTcpSocket> &socket : std::exchange(m_stalled, {})) {
            if (socket)
                socket->abort();
        }
    }

    int heldConnections() const
    {
        // A client that has left shows either as a null pointer or, until its socket is deleted,
        // as a socket no longer connected.
        return int(std::count_if(m_stalled.begin(), m_stalled.end(), [](const QPointer<QTcpSocket> &socket) {
            return socket && socket->state() == QAbstractSocket::ConnectedState;
        }));
    }

private:
    QTcpServer *secureServer(const TlsIdentity &tls)
    {
        auto *server = new QSslServer(this);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificateChain(tls.certificateChain);
        configuration.setPrivateKey(tls.privateKey);
        // The client is not asked for a certificate of its own.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(configuration);
        return server;
    }

    void accept(QTcpSocket *socket)
    {
        socket->setParent(this);
        // Shared by the copies of the lambda below, so a request that arrives in several reads
        // gathers in one buffer.
        auto buffer = std::make_shared<QByteArray>();
        const auto take = [this, socket, buffer] {
            buffer->append(socket->readAll());
            serve(socket, *buffer);
        };
        // With the socket as context, the connection ends when the socket is destroyed, and the
        // buffer is freed with the last copy of the lambda.
        connect(socket, &QTcpSocket::readyRead, socket, take);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A request may have come along with the end of the TLS handshake.
        if (socket->bytesAvailable() > 0)
            take();
    }

    void serve(QTcpSocket *socket, QByteArray &buffer)
    {
        // Runs after each read: until the blank line that ends the headers has come, the buffer is
        // left as it is for the next one.
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        Request request;
        // Splitting at the line feed leaves a carriage return on the lines, which trimmed() takes
        // off below.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        // value() gives an empty array for a missing part, so a malformed request line leaves the
        // method or target empty instead of reading out of range.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        qsizetype contentLength = 0;
        for (qsizetype index = 1; index < lines.size(); ++index) {
            // Only the first colon separates, so "Name: a:b" gives the value "a:b".
            const qsizetype colon = lines[index].indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = lines[index].left(colon).trimmed();
            const QByteArray value = lines[index].mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
        }
        // The 4 is the blank line's length: with headerEnd 50 and a Content-Length of 10, the
        // buffer must hold 64 bytes. Without that header the body is taken as empty.
        if (buffer.size() < headerEnd + 4 + contentLength)
            return;
        request.body = buffer.mid(headerEnd + 4, contentLength);
        // Cleared so that a later read does not serve the same request again; bytes past the body
        // go with it.
        buffer.clear();
        respond(socket, m_owner.replyFor(request));
    }

    void respond(QTcpSocket *socket, const Reply &reply)
    {
        if (reply.behaviour == Reply::Behaviour::Stall) {
            m_stalled.append(socket);
            return;
        }
        if (reply.behaviour == Reply::Behaviour::Raw) {
            socket->write(reply.body);
            // Closes only after the queued bytes are written. With an empty body the client just
            // sees the connection end.
            socket->disconnectFromHost();
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
        for (const auto &[name, value] : reply.headers)
            head += name + ": " + value + "\r\n";
        if (reply.behaviour != Reply::Behaviour::Unsized)
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        if (reply.behaviour == Reply::Behaviour::DropMidway) {
            socket->write(reply.body.left(reply.partialBytes));
            // abort() discards what is still queued, so the partial body is pushed out first.
            socket->flush();
            socket->abort();
            return;
        }
        if (reply.behaviour == Reply::Behaviour::HoldMidway) {
            socket->write(reply.body.left(reply.partialBytes));
            // In the same list as a full stall, so releaseStalled() ends it and heldConnections()
            // counts it.
            m_stalled.append(socket);
            return;
        }
        socket->write(reply.body);
        socket->disconnectFromHost();
    }

    LoopbackHttpServer &m_owner;
    QTcpServer *m_server = nullptr;
    QList<QPointer<QTcpSocket>> m_stalled;
};

LoopbackHttpServer::LoopbackHttpServer()
    : LoopbackHttpServer(std::nullopt)
{
}

LoopbackHttpServer::LoopbackHttpServer(std::optional<TlsIdentity> tls)
    : m_thread(std::make_unique<QThread>())
    , m_secure(tls.has_value())
{
    m_thread->setObjectName(QStringLiteral("LoopbackHttpServer"));
    m_thread->start();
    // Without a parent, because Qt does not move an object that has one to another thread.
    m_worker = new Worker(*this);
    m_worker->moveToThread(m_thread.get());
    // Run there because the sockets and the server it creates belong to the thread that creates
    // them. Waiting for it also means m_port is set before it is checked.
    onServerThread([this, &tls] { m_port = m_worker->listen(tls); });
    if (m_port == 0)
        throw std::runtime_error("the loopback HTTP server could not listen");
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Deleted on its own thread, along with the server and sockets that are its children. This has
    // to come before quit(): once the event loop has ended, the work would not run and the wait
    // would not return.
    onServerThread([this] { delete m_worker; });
    m_thread->quit();
    m_thread->wait();
}

QUrl LoopbackHttpServer::baseUrl() const
{
    return QUrl(
        QStringLiteral("%1://127.0.0.1:%2").arg(m_secure ? QLatin1String("https") : QLatin1String("http")).arg(m_port));
}

void LoopbackHttpServer::route(const QByteArray &method, const QString &path, Reply reply)
{
    // The handler hands out a copy each time, so one route answers repeated requests alike.
    route(method, path, [reply](const Request &) { return reply; });
}

void LoopbackHttpServer::route(const QByteArray &method, const QString &path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_routes.insert({method, path}, std::move(handler));
}

QList<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void LoopbackHttpServer::releaseStalled()
{
    onServerThread([this] { m_worker->releaseStalled(); });
}

void LoopbackHttpServer::onServerThread(const std::function<void()> &work) const
{
    // Qt's event queue hands the work over under a lock ThreadSanitizer
    // cannot see, so the hand-off is marked; the way back is the promise.
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    // postEvent takes ownership, and Qt deletes the event after delivery.
    auto *event = new WorkEvent(work, done);
    // Marked before posting, since the worker may take the event up at once.
    ThreadSanitizer::handingOver(m_worker);
    QCoreApplication::postEvent(m_worker, event);
    // Must not be reached from the server's own thread, and so not from a handler: the wait would
    // block the loop that has to run the work.
    finished.wait();
}

int LoopbackHttpServer::heldConnections() const
{
    int count = 0;
    onServerThread([this, &count] { count = m_worker->heldConnections(); });
    return count;
}

LoopbackHttpServer::Reply LoopbackHttpServer::replyFor(const Request &request)
{
    Handler handler;
    {
        // The lock covers only the recording and the lookup. The handler is copied out and called
        // after it is released, so it can itself call route() or requests() without deadlock.
        std::lock_guard lock(m_mutex);
        m_requests.append(request);
        // With no matching route this is an empty function, which leads to the 404 below; the
        // request is recorded all the same.
        handler = m_routes.value({request.method, request.path()});
    }
    return handler ? handler(request) : Reply::bytes("not found", 404, "text/plain");
}

} // namespace vrell::testing
