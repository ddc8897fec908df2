/*
 * Answers from the token table in `users` and notes checks and revocations; each outcome reaches
 * the caller through the returned task.
 */
#include "FakeAuthAPI.h"

namespace vrell::testing {

QCoro::Task<AuthBrowserAttempt> FakeAuthAPI::startBrowserSignIn(QString, CancellationToken)
{
    throw AuthFailure(QStringLiteral("Browser sign-in is not offered here."));
    // Makes this a coroutine, so the failure surfaces when the task is awaited.
    co_return AuthBrowserAttempt{};
}

QCoro::Task<std::optional<AuthSession>> FakeAuthAPI::exchangeBrowserSignIn(QString, QString, CancellationToken)
{
    co_return std::nullopt;
}

QCoro::Task<AuthIdentity> FakeAuthAPI::me(QString token)
{
    ++checks;
    const auto found = users.constFind(token);
    if (found == users.cend())
        throw AuthFailure::sessionExpired();
    co_return AuthIdentity{*found, std::nullopt};
}

QCoro::Task<void> FakeAuthAPI::signOut(QString token)
{
    // `users` is untouched, so me() still knows the token.
    revoked.append(token);
    co_return;
}

} // namespace vrell::testing
