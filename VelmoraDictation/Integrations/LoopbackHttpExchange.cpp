#include "LoopbackHttpExchange.h"

#include "AsyncEvent.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>
#include <qcoro/qcorofuture.h>

namespace vrell {

namespace {

constexpr qsizetype maxHeadBytes = 65536;
constexpr qsizetype maxChunkLineBytes = 1024;

// Reads one reply as its bytes arrive: the head, then a body framed by its
// length, by chunks, or by the end of the connection.
class ReplyReader {
public:
    ReplyReader(LoopbackHttpExchange::HeadCheck checkHead, LoopbackHttpExchange::BodySink takeBody)
        : m_checkHead(std::move(checkHead))
        , m_takeBody(std::move(takeBody))
    {
    }

    // True once the reply is complete.
    bool feed(QByteArrayView bytes)
    {
        m_buffer.append(bytes);
        while (m_stage != Stage::Done && advance()) { }
        return m_stage == Stage::Done;
    }

    // The peer closed the connection: fine only where that ends the reply.
    void close()
    {
        if (m_stage == Stage::UntilClose || m_stage == Stage::Done)
            return;
        if (m_stage == Stage::Head && m_buffer.isEmpty())
            throw HttpError(HttpError::Kind::Network, QStringLiteral("the connection closed without a reply"));
        throw HttpError(HttpError::Kind::Network, QStringLiteral("the connection closed before the reply ended"));
    }

private:
    enum class Stage { Head, Sized, ChunkSize, ChunkData, ChunkEnd, Trailer, UntilClose, Done };

    // One step on the buffered bytes; false when it needs more of them.
    bool advance()
    {
        switch (m_stage) {
        case Stage::Head:
            return readHead();
        case Stage::Sized:
            return pass(Stage::Done);
        case Stage::ChunkSize:
            return readChunkSize();
        case Stage::ChunkData:
            return pass(Stage::ChunkEnd);
        case Stage::ChunkEnd:
            if (m_buffer.size() < 2)
                return false;
            if (!m_buffer.startsWith("\r\n"))
                throw NotHttpReplyError("a chunk does not end with CRLF");
            m_buffer.remove(0, 2);
            m_stage = Stage::ChunkSize;
            return true;
        case Stage::Trailer:
            return readTrailer();
        case Stage::UntilClose:
            if (m_buffer.isEmpty())
                return false;
            m_takeBody(std::exchange(m_buffer, {}));
            return false;
        case Stage::Done:
            break;
        }
        return false;
    }

    bool readHead()
    {
        static constexpr QByteArrayView protocol = "HTTP/";
        if (!protocol.startsWith(QByteArrayView(m_buffer).first(std::min(m_buffer.size(), protocol.size()))))
            throw NotHttpReplyError("the reply does not start with HTTP/");
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_buffer.size() > maxHeadBytes)
                throw NotHttpReplyError("the reply's head is too long");
            return false;
        }
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        m_buffer.remove(0, end + 4);
        const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
        const QByteArray code = statusLine.value(1);
        bool numeric = false;
        const int status = code.size() == 3 ? code.toInt(&numeric) : 0;
        if ((statusLine.first() != "HTTP/1.1" && statusLine.first() != "HTTP/1.0") || !numeric || status < 100)
            throw NotHttpReplyError("the reply's status line is not HTTP");
        // An interim reply; the final one follows.
        if (status < 200)
            return true;

        LoopbackHttpExchange::Head head{status, std::nullopt};
        bool chunked = false;
        for (qsizetype index = 1; index < lines.size(); ++index) {
            const qsizetype colon = lines[index].indexOf(':');
            if (colon <= 0)
                throw NotHttpReplyError("a header line has no name");
            const QByteArray name = lines[index].left(colon).trimmed();
            const QByteArray value = lines[index].mid(colon + 1).trimmed();
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                bool valid = false;
                head.declaredLength = value.toLongLong(&valid);
                if (!valid || *head.declaredLength < 0)
                    throw NotHttpReplyError("the reply's Content-Length is not a length");
            } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
                chunked = value.toLower().endsWith("chunked");
            }
        }
        if (chunked)
            head.declaredLength.reset();
        m_checkHead(head);
        if (status == 204 || status == 304 || (head.declaredLength && *head.declaredLength == 0))
            m_stage = Stage::Done;
        else if (chunked)
            m_stage = Stage::ChunkSize;
        else if (head.declaredLength) {
            m_stage = Stage::Sized;
            m_remaining = *head.declaredLength;
        } else
            m_stage = Stage::UntilClose;
        return true;
    }

    // Hands on what is buffered of the current sized part; `next` once it is
    // all there.
    bool pass(Stage next)
    {
        const qsizetype size = qsizetype(std::min<qint64>(m_remaining, m_buffer.size()));
        if (size > 0) {
            m_takeBody(QByteArrayView(m_buffer).first(size));
            m_buffer.remove(0, size);
            m_remaining -= size;
        }
        if (m_remaining > 0)
            return false;
        m_stage = next;
        return true;
    }

    // The line up to CRLF, taken from the buffer; nothing while incomplete.
    std::optional<QByteArray> takeLine()
    {
        const qsizetype end = m_buffer.indexOf("\r\n");
        if (end < 0) {
            if (m_buffer.size() > maxChunkLineBytes)
                throw NotHttpReplyError("a chunk line is too long");
            return std::nullopt;
        }
        QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 2);
        return line;
    }

    bool readChunkSize()
    {
        const std::optional<QByteArray> line = takeLine();
        if (!line)
            return false;
        const QByteArray digits = line->left(line->indexOf(';')).trimmed();
        bool valid = false;
        m_remaining = digits.toLongLong(&valid, 16);
        if (!valid || m_remaining < 0)
            throw NotHttpReplyError("a chunk size is not hexadecimal");
        m_stage = m_remaining == 0 ? Stage::Trailer : Stage::ChunkData;
        return true;
    }

    bool readTrailer()
    {
        const std::optional<QByteArray> line = takeLine();
        if (!line)
            return false;
        if (line->isEmpty())
            m_stage = Stage::Done;
        return true;
    }

    LoopbackHttpExchange::HeadCheck m_checkHead;
    LoopbackHttpExchange::BodySink m_takeBody;
    QByteArray m_buffer;
    Stage m_stage = Stage::Head;
    qint64 m_remaining = 0;
};

QByteArray requestBytes(const HttpRequest &request)
{
    QByteArray target = request.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty())
        target = "/";
    QByteArray bytes = request.method + ' ' + target + " HTTP/1.1\r\n";
    bytes += "Host: " + request.url.host().toUtf8() + ':' + QByteArray::number(request.url.port()) + "\r\n";
    for (const auto &[name, value] : request.headers)
        bytes += name + ": " + value + "\r\n";
    if (!request.body.isEmpty() || request.method != "GET")
        bytes += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    bytes += "Connection: close\r\n\r\n";
    return bytes + request.body;
}

// Quiets the socket before it goes, so that its last signals reach nothing
// already gone.
struct SocketSilencer {
    QTcpSocket &socket;
    ~SocketSilencer()
    {
        QObject::disconnect(&socket, nullptr, nullptr, nullptr);
        socket.abort();
    }
};

} // namespace

QCoro::Task<void> LoopbackHttpExchange::run(HttpRequest request, HeadCheck checkHead, BodySink takeBody,
                                            CancellationToken token)
{
    token.throwIfCancelled();
    ReplyReader reader(std::move(checkHead), std::move(takeBody));
    const AsyncEvent ended;
    std::exception_ptr failure;
    bool finished = false;
    QTimer idle;
    QTimer deadline;
    QTcpSocket socket;
    const SocketSilencer silencer{socket};

    const auto finish = [&](std::exception_ptr error) {
        if (std::exchange(finished, true))
            return;
        failure = error;
        idle.stop();
        deadline.stop();
        ended.set();
    };
    const auto guarded = [&](auto step) {
        if (finished)
            return;
        try {
            step();
        } catch (...) {
            finish(std::current_exception());
        }
    };
    const auto take = [&] {
        guarded([&] {
            idle.start();
            if (reader.feed(socket.readAll()))
                finish(nullptr);
        });
    };
    const auto closed = [&] {
        take();
        guarded([&] {
            reader.close();
            finish(nullptr);
        });
    };
    const auto timedOut = [&] {
        finish(std::make_exception_ptr(
            HttpError(HttpError::Kind::Timeout,
                      QStringLiteral("%1 took longer than allowed").arg(request.url.toDisplayString()))));
    };

    idle.setSingleShot(true);
    idle.setInterval(request.timeout);
    QObject::connect(&idle, &QTimer::timeout, timedOut);
    if (request.totalTimeout) {
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, timedOut);
        deadline.start(*request.totalTimeout);
    }
    QObject::connect(&socket, &QTcpSocket::connected, [&] {
        idle.start();
        socket.write(requestBytes(request));
    });
    QObject::connect(&socket, &QTcpSocket::bytesWritten, [&] { idle.start(); });
    QObject::connect(&socket, &QTcpSocket::readyRead, take);
    QObject::connect(&socket, &QTcpSocket::disconnected, closed);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            return closed();
        finish(std::make_exception_ptr(HttpError(HttpError::Kind::Network, socket.errorString())));
    });
    const auto registration = token.onCancel([ended] { ended.set(); });

    socket.setProxy(QNetworkProxy::NoProxy);
    idle.start();
    socket.connectToHost(QHostAddress(request.url.host()), quint16(request.url.port()));
    co_await ended.future();
    token.throwIfCancelled();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace vrell
