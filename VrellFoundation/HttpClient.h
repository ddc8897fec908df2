#pragma once

#include "CancellationToken.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

class QNetworkAccessManager;

namespace vrell {

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Abort when no byte moves for this long.
    std::chrono::milliseconds timeout{30000};
    // Abort when the whole exchange takes longer than this.
    std::optional<std::chrono::milliseconds> totalTimeout;
    qint64 maxResponseBytes = 1024 * 1024;
};

struct HttpResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name, compared without case; empty if none.
    QByteArray header(QByteArrayView name) const;
    bool isSuccess() const { return status >= 200 && status < 300; }
};

class HttpError : public std::runtime_error {
public:
    enum class Kind {
        Network, // no connection, or it broke
        Timeout, // nothing moved for the request's time-out
        Redirect, // the server answered 3xx; redirects are never followed, the body is kept
        TooLarge, // the body would pass the request's cap
        Status, // a streamed request answered other than 2xx
    };

    HttpError(Kind kind, const QString &detail, int status = 0, QByteArray body = {}, bool announced = false);
    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    // TooLarge: the reply's Content-Length already passed the cap, so no
    // byte of the body was read.
    bool announced() const { return m_announced; }
    // A refused redirect's body, when it stayed within the request's cap.
    const QByteArray &body() const { return m_body; }

private:
    Kind m_kind;
    int m_status;
    QByteArray m_body;
    bool m_announced;
};

// The one way the application talks HTTP: no redirects followed, no cookies,
// no cache, an inactivity time-out and a cap on every reply body. Lives on
// the thread that creates it.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // The whole reply, whatever its status (a 3xx is an HttpError carrying
    // its body).
    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken token = {});

    // Hands a 2xx body to `onChunk` as it arrives, with progress (bytes so
    // far, expected total or -1); the response's body stays empty. Any other
    // status is an HttpError of kind Status. Exceptions thrown by `onChunk`
    // abort the transfer and reach the caller.
    QCoro::Task<HttpResponse> stream(HttpRequest request, std::function<void(QByteArrayView)> onChunk,
                                     std::function<void(qint64, qint64)> onProgress, CancellationToken token = {});

private:
    QCoro::Task<HttpResponse> perform(HttpRequest request, std::function<void(QByteArrayView)> onChunk,
                                      std::function<void(qint64, qint64)> onProgress, CancellationToken token);

    std::unique_ptr<QNetworkAccessManager> m_manager;
};

} // namespace vrell
