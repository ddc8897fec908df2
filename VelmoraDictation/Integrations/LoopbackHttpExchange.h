#pragma once

#include "CancellationToken.h"
#include "HttpClient.h"

#include <QByteArrayView>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace vrell {

// The peer answered with bytes that are no HTTP reply.
class NotHttpReplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One plain HTTP/1.1 exchange on a connection of its own to a loopback
// port, sent exactly once. Qt's network access sends a request again,
// POSTs included, when the connection closes before a reply; a request to
// the compute application carries its token and may change a run, so here a
// connection that closes early ends the exchange instead. No proxy.
class LoopbackHttpExchange {
public:
    // What the head of a reply says, before any byte of its body.
    struct Head {
        int status = 0;
        std::optional<qint64> declaredLength;
    };
    // May throw to refuse the reply before its body is read.
    using HeadCheck = std::function<void(const Head &)>;
    // Gets the body as it arrives; may throw to stop reading.
    using BodySink = std::function<void(QByteArrayView)>;

    // Fails with HttpError (Network, Timeout), NotHttpReplyError,
    // CancelledError, or what a callback threw. The request's timeout is the
    // longest silence; its total timeout bounds the whole exchange.
    static QCoro::Task<void> run(HttpRequest request, HeadCheck checkHead, BodySink takeBody,
                                 CancellationToken token = {});
};

} // namespace vrell
