/*
 * Sends one HTTP request over a TCP connection of its own and suspends until it ends. Socket
 * signals feed an HttpReplyReader, which calls the caller's callbacks; finish() records the first
 * outcome, stops the timers and sets the event that run() awaits. Cancellation sets the same event
 * without an outcome, so the token is checked before the failure. The handlers refer to locals of
 * run(), so none may fire once those are gone.
 */
#include "LoopbackHttpExchange.h"

#include "AsyncEvent.h"
#include "HttpReplyReader.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>
#include <qcoro/qcorofuture.h>

namespace vrell {

namespace {

QByteArray requestBytes(const HttpRequest &request)
{
    QByteArray target = request.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty())
        target = "/";
    QByteArray bytes = request.method + ' ' + target + " HTTP/1.1\r\n";
    bytes += "Host: " + request.url.host().toUtf8() + ':' + QByteArray::number(request.url.port()) + "\r\n";
    for (const auto &[name, value] : request.headers)
        bytes += name + ": " + value + "\r\n";
    // A POST without a body still sends a length of 0; a GET without one sends no length.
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
    HttpReplyReader reader(std::move(checkHead), std::move(takeBody));
    const AsyncEvent ended;
    std::exception_ptr failure;
    bool finished = false;
    QTimer idle;
    QTimer deadline;
    QTcpSocket socket;
    // Destroyed before the socket, timers, event and reader above it, so aborting the connection
    // calls no handler that uses them.
    const SocketSilencer silencer{socket};

    const auto finish = [&](std::exception_ptr error) {
        // The first outcome stands: a disconnect after a complete reply, or a late timeout,
        // changes nothing.
        if (std::exchange(finished, true))
            return;
        failure = error;
        idle.stop();
        deadline.stop();
        ended.set();
    };
    // Exceptions from the reader or the caller's callbacks must not pass through Qt's signal
    // delivery, so they become the outcome.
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
        // Bytes may still be unread when the connection closes. If they complete the reply, the
        // step below does nothing.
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

    // The idle timer restarts on connecting and on each write or read, so a slow but steady reply
    // survives it; the deadline starts once and is never extended.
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
        // Not a failure in itself, since closing may be what ends the body; close() on the reader
        // decides.
        if (error == QAbstractSocket::RemoteHostClosedError)
            return closed();
        finish(std::make_exception_ptr(HttpError(HttpError::Kind::Network, socket.errorString())));
    });
    const auto registration = token.onCancel([ended] { ended.set(); });

    // Keeps a proxy set for the whole application out of a loopback connection.
    socket.setProxy(QNetworkProxy::NoProxy);
    idle.start();
    // QHostAddress parses a literal IP address and looks up no names, so the URL's host must be
    // one.
    socket.connectToHost(QHostAddress(request.url.host()), quint16(request.url.port()));
    co_await ended.future();
    // Cancellation wins even over a failure or a complete reply recorded before the coroutine
    // resumed.
    token.throwIfCancelled();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace vrell
