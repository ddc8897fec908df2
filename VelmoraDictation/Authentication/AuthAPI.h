#pragma once

#include "AuthBrowserAttempt.h"
#include "AuthUser.h"
#include "CancellationToken.h"

#include <optional>
#include <qcoro/qcorotask.h>

namespace vrell {

// What the session store asks of the account service. Every operation
// throws AuthFailure; a cancelled token surfaces as the connection failure.
class AuthAPI {
public:
    virtual ~AuthAPI() = default;

    // A new attempt bound to the S256 `codeChallenge`, already checked as a
    // plain sign-in at the current date.
    virtual QCoro::Task<AuthBrowserAttempt> startBrowserSignIn(QString codeChallenge, CancellationToken token = {}) = 0;
    // Nothing while the attempt is pending; the session once it is complete.
    virtual QCoro::Task<std::optional<AuthSession>> exchangeBrowserSignIn(QString id, QString codeVerifier,
                                                                          CancellationToken token = {}) = 0;
    virtual QCoro::Task<AuthIdentity> me(QString token) = 0;
    // Revokes the token at the account service.
    virtual QCoro::Task<void> signOut(QString token) = 0;
};

} // namespace vrell
