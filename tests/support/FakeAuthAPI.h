#pragma once

#include "Authentication/AuthAPI.h"
#include "Authentication/AuthFailure.h"

#include <QMap>
#include <QString>

namespace vrell::testing {

// Test double of the account service: knows which token belongs to which
// user; an unknown token is an invalid session. Browser sign-in is not offered.
class FakeAuthAPI final : public AuthAPI {
public:
    QCoro::Task<AuthBrowserAttempt> startBrowserSignIn(QString codeChallenge, CancellationToken token = {}) override;
    QCoro::Task<std::optional<AuthSession>> exchangeBrowserSignIn(QString id, QString codeVerifier,
                                                                  CancellationToken token = {}) override;
    QCoro::Task<AuthIdentity> me(QString token) override;
    QCoro::Task<void> signOut(QString token) override;

    QMap<QString, AuthUser> users;
    int checks = 0;
    QStringList revoked;
};

} // namespace vrell::testing
