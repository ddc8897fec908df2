/*
 * Sends HTTP requests through Qt's network access manager as coroutines, without following
 * redirects, caching or keeping cookies. send() and stream() share perform(), which either
 * collects the body in the response or hands it piece by piece to a callback. Signal handlers
 * watch status, size and deadline during the transfer and note the first reason for aborting it.
 * Once the reply has finished, cancellation, that reason, the status and Qt's error are weighed in
 * a fixed order to give a response or an exception.
 */
#include "HttpClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <exception>
#include <qcoro/qcoronetworkreply.h>

namespace vrell {

QByteArray HttpResponse::header(QByteArrayView name) const
{
    // Names match in any case and the first match wins; an absent header gives a null array.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpError::HttpError(Kind kind, const QString &detail, int status, QByteArray body, bool announced)
    : std::runtime_error(detail.toStdString())
    , m_kind(kind)
    , m_status(status)
    , m_body(std::move(body))
    , m_announced(announced)
{
}

namespace {

QNetworkRequest networkRequest(const HttpRequest &request)
{
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Qt's transfer timeout bounds the time without any bytes moving, not the whole exchange;
    // perform() runs a separate timer for that.
    networkRequest.setTransferTimeout(int(request.timeout.count()));
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    return networkRequest;
}

// Why we ended a transfer ourselves, to tell it apart from a network failure.
enum class AbortReason { None, AnnouncedTooLarge, TooLarge, BadStatus, ChunkFailed, Deadline };

// Errors Qt derives from an HTTP status of 400 or more: such a reply is an
// answer, not a failure. Qt spreads them over several groups (400 and 418
// become a protocol error, 407 a proxy error even without a proxy).
bool isDerivedFromStatus(QNetworkReply::NetworkError error, int status)
{
    if (status < 400)
        return false;
    switch (error) {
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return true;
    default:
        // Qt groups these codes in ranges: 404 arrives as ContentNotFoundError in the first, 503
        // as ServiceUnavailableError in the second. A connection lost after such a status lies in
        // neither and stays a failure.
        return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
            || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    }
}

} // namespace

HttpClient::HttpClient()
    : m_manager(std::make_unique<QNetworkAccessManager>())
{
    m_manager->setCookieJar(nullptr);
    m_manager->setCache(nullptr);
}

HttpClient::~HttpClient() = default;

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request, CancellationToken token)
{
    return perform(std::move(request), {}, {}, std::move(token));
}

QCoro::Task<HttpResponse> HttpClient::stream(HttpRequest request, std::function<void(QByteArrayView)> onChunk,
                                             std::function<void(qint64, qint64)> onProgress, CancellationToken token)
{
    return perform(std::move(request), std::move(onChunk), std::move(onProgress), std::move(token));
}

QCoro::Task<HttpResponse> HttpClient::perform(HttpRequest request, std::function<void(QByteArrayView)> onChunk,
                                              std::function<void(qint64, qint64)> onProgress, CancellationToken token)
{
    token.throwIfCancelled();
    const bool streaming = bool(onChunk);
    std::unique_ptr<QNetworkReply> reply(
        m_manager->sendCustomRequest(networkRequest(request), request.method, request.body));
    QNetworkReply *rawReply = reply.get();

    HttpResponse response;
    AbortReason abortReason = AbortReason::None;
    std::exception_ptr chunkError;
    qint64 received = 0;

    const auto abort = [&](AbortReason reason) {
        // The first reason sticks, because abort() can emit further signals before it returns.
        if (abortReason == AbortReason::None)
            abortReason = reason;
        rawReply->abort();
    };
    const auto statusOf = [rawReply] { return rawReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };

    QObject::connect(rawReply, &QNetworkReply::metaDataChanged, rawReply, [&] {
        const int status = statusOf();
        // A streamed answer outside 200 to 299 is cut off so that its body does not pass for
        // content; a buffered one runs on, since its body may explain the failure. Status 0 means
        // none has arrived.
        if (streaming && status != 0 && (status < 200 || status >= 300))
            return abort(AbortReason::BadStatus);
        const QVariant length = rawReply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > request.maxResponseBytes)
            abort(AbortReason::AnnouncedTooLarge);
    });
    const auto takeBody = [&] {
        if (abortReason != AbortReason::None)
            return;
        const QByteArray chunk = rawReply->readAll();
        received += chunk.size();
        // Checked before the piece is kept or passed on: with a limit of 1000, 800 bytes received
        // and 300 more arriving, the 300 are dropped.
        if (received > request.maxResponseBytes)
            return abort(AbortReason::TooLarge);
        if (!streaming) {
            response.body += chunk;
            return;
        }
        try {
            onChunk(chunk);
        } catch (...) {
            // An exception must not unwind through Qt's signal delivery, so it is kept and
            // rethrown from the coroutine after the reply has finished.
            chunkError = std::current_exception();
            abort(AbortReason::ChunkFailed);
        }
    };
    QObject::connect(rawReply, &QNetworkReply::readyRead, rawReply, takeBody);
    if (onProgress) {
        QObject::connect(rawReply, &QNetworkReply::downloadProgress, rawReply, [&](qint64 bytes, qint64 total) {
            if (abortReason == AbortReason::None)
                onProgress(bytes, total);
        });
    }
    QTimer deadline;
    if (request.totalTimeout) {
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, rawReply, [&] { abort(AbortReason::Deadline); });
        deadline.start(*request.totalTimeout);
    }
    const QPointer<QNetworkReply> guard(rawReply);
    // cancel() runs callbacks on its caller's thread, so the abort is queued to the reply's own.
    // No reason is noted here; the token itself is checked after the wait.
    const auto registration = token.onCancel([guard] {
        QMetaObject::invokeMethod(
            guard,
            [guard] {
                if (guard)
                    guard->abort();
            },
            Qt::QueuedConnection);
    });

    auto finishing = qCoro(rawReply);
    co_await finishing.waitForFinished();
    // Comes first, since the aborted reply would otherwise be reported as a timeout below.
    if (token.isCancelled())
        throw CancelledError();
    // Picks up bytes still buffered at the end, before the reasons are judged, as this too can
    // exceed the limit or fail in onChunk. While streaming, the chunk may be empty.
    takeBody();

    // Redirects are judged ahead of the abort reason: a streamed 302 was aborted as BadStatus but
    // still has to come out as Redirect.
    response.status = statusOf();
    // A refused redirect may still say why in its body.
    if (response.status >= 300 && response.status < 400)
        throw HttpError(
            HttpError::Kind::Redirect,
            QStringLiteral("%1 answered with a redirect, which is not followed").arg(request.url.toDisplayString()),
            response.status, abortReason == AbortReason::None ? response.body : QByteArray());
    switch (abortReason) {
    case AbortReason::AnnouncedTooLarge:
    case AbortReason::TooLarge:
        throw HttpError(HttpError::Kind::TooLarge,
                        QStringLiteral("reply from %1 is larger than %2 bytes")
                            .arg(request.url.toDisplayString())
                            .arg(request.maxResponseBytes),
                        response.status, {}, abortReason == AbortReason::AnnouncedTooLarge);
    case AbortReason::Deadline:
        throw HttpError(HttpError::Kind::Timeout,
                        QStringLiteral("%1 took longer than allowed").arg(request.url.toDisplayString()));
    case AbortReason::ChunkFailed:
        std::rethrow_exception(chunkError);
    case AbortReason::BadStatus:
    case AbortReason::None:
        break;
    }
    if (streaming && response.status != 0 && !response.isSuccess())
        throw HttpError(
            HttpError::Kind::Status,
            QStringLiteral("%1 answered with status %2").arg(request.url.toDisplayString()).arg(response.status),
            response.status);
    const auto error = rawReply->error();
    // Size, deadline and chunk aborts have thrown by now, so these two codes are taken as the
    // transfer timeout.
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        throw HttpError(HttpError::Kind::Timeout, QStringLiteral("%1 timed out").arg(request.url.toDisplayString()));
    // A buffered 404 or 503 passes here and is returned as a response, for the caller to judge by
    // its status.
    if (error != QNetworkReply::NoError && !isDerivedFromStatus(error, response.status))
        throw HttpError(HttpError::Kind::Network, rawReply->errorString());
    // Qt may report a connection closed mid-body as a normal end.
    const QVariant announced = rawReply->header(QNetworkRequest::ContentLengthHeader);
    // With 1000 bytes announced and 600 received, the short body becomes an error; without an
    // announced length there is nothing to compare.
    if (announced.isValid() && received < announced.toLongLong())
        throw HttpError(HttpError::Kind::Network,
                        QStringLiteral("%1 closed the connection after %2 of %3 bytes")
                            .arg(request.url.toDisplayString())
                            .arg(received)
                            .arg(announced.toLongLong()));
    for (const auto &[name, value] : rawReply->rawHeaderPairs())
        response.headers.append({name, value});
    co_return response;
}

} // namespace vrell
