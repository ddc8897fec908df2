#pragma once

#include "CancellationToken.h"
#include "HttpClient.h"
#include "HttpReplyReader.h"

#include <QByteArrayView>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace vrell {

// One plain HTTP/1.1 exchange on a connection of its own to a loopback
// port, sent exactly once. Qt's network access sends a request again,
// POSTs included, when the connection closes before a reply; a request to
// the compute application carries its token and may change a run, so here a
// connection that closes early ends the exchange instead. No proxy.
class LoopbackHttpExchange {
public:
    using Head = HttpReplyReader::Head;
    using HeadCheck = HttpReplyReader::HeadCheck;
    using BodySink = HttpReplyReader::BodySink;

    // Fails with HttpError (Network, Timeout), NotHttpReplyError,
    // CancelledError, or what a callback threw. The request's timeout is the
    // longest silence; its total timeout bounds the whole exchange.
    static QCoro::Task<void> run(HttpRequest request, HeadCheck checkHead, BodySink takeBody,
                                 CancellationToken token = {});
};

} // namespace vrell
