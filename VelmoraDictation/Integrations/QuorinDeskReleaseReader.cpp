/*
 * Downloads the manifest with one bounded HTTPS request and returns its raw body. It checks only
 * the address, the transport and the response headers; the content still has to go through
 * QuorinDeskRelease::verify(). Cancellation is tested before and after the request.
 */
#include "QuorinDeskReleaseReader.h"

#include "HttpClient.h"
#include "QuorinDeskRelease.h"

#include <QRegularExpression>

namespace vrell::QuorinDeskReleaseReader {

// Both parameters are taken by value, so they live in the coroutine across the suspension.
QCoro::Task<QByteArray> fetch(QUrl url, CancellationToken token)
{
    using namespace std::chrono_literals;
    if (url.scheme() != QLatin1String("https") || !url.userName().isEmpty() || !url.password().isEmpty())
        throw QuorinDeskReleaseError::untrusted();
    token.throwIfCancelled();

    HttpRequest request;
    request.url = url;
    request.timeout = 10s;
    request.totalTimeout = 10s;
    request.maxResponseBytes = QuorinDeskRelease::maxManifestBytes;
    // Asking for identity keeps the body uncompressed; a response that names another encoding is
    // refused below.
    request.headers = {{"Accept", "application/json"}, {"Accept-Encoding", "identity"}};
    HttpClient http;
    HttpResponse response;
    try {
        auto sending = http.send(std::move(request), token);
        response = co_await sending;
    } catch (const HttpError &error) {
        // A redirect is reported as unavailable; other HTTP errors apart from an excessive size
        // pass through unchanged.
        if (error.kind() == HttpError::Kind::Redirect)
            throw QuorinDeskReleaseError::unavailable();
        if (error.kind() == HttpError::Kind::TooLarge)
            throw QuorinDeskReleaseError::tooLarge();
        throw;
    }
    token.throwIfCancelled();

    // A parameter such as "; charset=utf-8" may follow, but "application/jsonp" does not match.
    static const QRegularExpression jsonType(QStringLiteral("^application/json(?:\\s*;|$)"));
    const QByteArray encoding = response.header("Content-Encoding");
    const bool isJson = jsonType.match(QString::fromLatin1(response.header("Content-Type")).toLower()).hasMatch();
    if (response.status != 200 || !isJson || !(encoding.isEmpty() || encoding == "identity"))
        throw QuorinDeskReleaseError::unavailable();
    const QByteArray length = response.header("Content-Length");
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // The digits are tested first, because toLongLong() turns text that is not a number into 0,
    // which would pass the limit.
    if (!length.isEmpty()
        && (!digits.match(QString::fromLatin1(length)).hasMatch()
            || length.toLongLong() > QuorinDeskRelease::maxManifestBytes))
        throw QuorinDeskReleaseError::tooLarge();
    co_return response.body;
}

} // namespace vrell::QuorinDeskReleaseReader
