#pragma once

#include "AuthAPI.h"
#include "AuthFailure.h"
#include "AuthServiceSettings.h"
#include "Clock.h"
#include "HttpClient.h"

#include <QJsonObject>
#include <QUrl>
#include <chrono>

namespace vrell {

// The only code that talks to the account service: HTTPS and JSON to one
// origin, no redirects, cookies or cache, capped replies, fixed failure texts.
// Lives on the main thread.
class AuthAPIClient final : public AuthAPI {
public:
    static constexpr qint64 maximumReplyBytes = 1024 * 1024;
    static constexpr std::chrono::seconds inactivityTimeout{30};
    static constexpr std::chrono::seconds transferTimeout{45};
    static constexpr int maximumTokenLength = 8192;

    // `clock` must outlive the client.
    explicit AuthAPIClient(const Clock &clock, AuthServiceSettings settings = AuthServiceSettings::fromBuild());

    QCoro::Task<AuthBrowserAttempt> startBrowserSignIn(QString codeChallenge, CancellationToken token = {}) override;
    QCoro::Task<std::optional<AuthSession>> exchangeBrowserSignIn(QString id, QString codeVerifier,
                                                                  CancellationToken token = {}) override;
    QCoro::Task<AuthIdentity> me(QString token) override;
    QCoro::Task<void> signOut(QString token) override;

    // The failure of a reply that is not 2xx; only the session check is
    // `validating`.
    static AuthFailure failure(int status, const QByteArray &body, bool validating);
    // The rotated token a reply hands out under "set-auth-token", if usable.
    static std::optional<QString> rotatedToken(const HttpResponse &reply);
    // Same scheme, host and port as the API origin.
    bool isFromApiOrigin(const QUrl &url) const;

private:
    struct Call {
        QString path;
        std::optional<QJsonObject> body;
        std::optional<QString> bearer;
        CancellationToken cancellation;
    };

    QCoro::Task<HttpResponse> request(Call call);

    const Clock &m_clock;
    AuthServiceSettings m_settings;
    HttpClient m_http;
};

} // namespace vrell
