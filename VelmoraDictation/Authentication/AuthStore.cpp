/*
 * Runs restoring, re-checking, signing in and signing out as coroutines over the service and the
 * credential store. A flow takes a fresh operation identifier, awaits the service, and then checks
 * that the store still exists and the identifier is still current before it changes state. Results
 * reach listeners through setters that emit only on a real change. A token is saved only after the
 * service has named a valid user for it, and the time of that check decides how long the sign-in
 * can be used offline.
 */
#include "AuthStore.h"

#include "AuthFailure.h"
#include "AuthPKCE.h"
#include "AuthServiceSettings.h"
#include "CancellableWait.h"
#include "UserFacingError.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace vrell {

namespace {

// Recovers the typed failure so callers can read its invalid-session flag; any other exception
// gives nullopt and is treated as a passing problem.
std::optional<AuthFailure> asAuthFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AuthFailure &failure) {
        return failure;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

AuthStore::AuthStore(AuthAPI &api, AuthCredentialStore &credentials, const Clock &clock, Pause pause, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_credentials(credentials)
    , m_clock(clock)
    , m_pause(pause ? std::move(pause) : Pause(sleepFor))
    , m_signInHosts(AuthServiceSettings::fromBuild().signInHosts)
{
}

bool AuthStore::isAuthenticated() const
{
    if (!m_user || !m_lastValidatedAt)
        return false;
    // With a grace of 86,400,000 ms, an age of 86,399,999 still counts and 86,400,000 does not. A
    // negative age means the clock was set back, and the sign-in isn't accepted then, or turning
    // back the clock would extend it.
    const qint64 age = m_lastValidatedAt->msecsTo(m_clock.now());
    return age >= 0 && age < std::chrono::milliseconds(offlineGrace).count();
}

QUuid AuthStore::begin(bool restoring)
{
    // The new identifier comes first, so a flow still awaiting an answer is stale before any state
    // is reset.
    m_operation = QUuid::createUuid();
    setUser(std::nullopt);
    m_lastValidatedAt.reset();
    setCanRetrySavedSession(false);
    setErrorMessage(std::nullopt);
    setRestoring(restoring);
    setBusy(true);
    return m_operation;
}

void AuthStore::finish(const QUuid &op)
{
    // A newer flow now owns the busy and restoring flags; clearing them here would show it as
    // finished.
    if (isStale(op))
        return;
    setBusy(false);
    setRestoring(false);
}

// Best effort: a failure is swallowed because callers have already settled the outcome. No member
// is used after the await, so the store may go away meanwhile.
QCoro::Task<void> AuthStore::revoke(QString token)
{
    try {
        co_await m_api.signOut(std::move(token));
    } catch (...) {
    }
}

QCoro::Task<void> AuthStore::revokeIfPresent(std::optional<QString> token)
{
    if (token)
        co_await revoke(*token);
}

QCoro::Task<void> AuthStore::restore()
{
    // Tests only the busy flag, because m_isRestoring starts out true before the first restore.
    if (m_isBusy)
        co_return;
    const QUuid op = begin(true);
    // After an explicit sign-out a token still left in the keychain is not even read.
    if (m_credentials.isExplicitlySignedOut())
        co_return finish(op);

    std::optional<QString> token;
    try {
        token = m_credentials.read();
    } catch (...) {
        co_return failRestore(std::current_exception(), op);
    }
    if (!token)
        co_return finish(op);

    m_lastValidationAttempt = m_clock.now();
    auto confirmation = confirmSession(*token, op, std::nullopt);
    const SessionCheck check = co_await confirmation;
    if (check.abandoned)
        co_return;
    if (check.failure)
        co_return failRestore(check.failure, op);
    // Set before setUser, whose signals may lead listeners to ask isAuthenticated() at once.
    m_lastValidatedAt = m_clock.now();
    setUser(check.user);
    finish(op);
}

QCoro::Task<AuthStore::SessionCheck> AuthStore::confirmSession(QString token, QUuid op,
                                                               std::optional<QString> expectedID)
{
    // The store can be destroyed while the reply is awaited; the guard is checked before any
    // member is touched again.
    const QPointer<AuthStore> guard(this);
    std::optional<AuthIdentity> identity;
    SessionCheck check;
    try {
        identity = co_await m_api.me(token);
    } catch (...) {
        check.failure = std::current_exception();
    }
    if (!guard) {
        check.abandoned = true;
        co_return check;
    }
    // Returned without a staleness check, since failRestore and failRevalidation make that check
    // themselves.
    if (check.failure)
        co_return check;
    if (isStale(op)) {
        // The flow that replaced this one doesn't know the rotated token, so it is revoked here
        // rather than left valid and unused.
        auto revocation = revokeIfPresent(identity->rotatedToken);
        co_await revocation;
        check.abandoned = true;
        co_return check;
    }
    // A different user than expected is handled like an expired session, so a re-check can't
    // silently switch accounts.
    if (!identity->user || !identity->user->isValid() || (expectedID && identity->user->id != *expectedID)) {
        check.failure = std::make_exception_ptr(AuthFailure::sessionExpired());
        co_return check;
    }
    // Saved before success is reported; if the keychain refuses, the whole check fails.
    if (identity->rotatedToken) {
        try {
            m_credentials.save(*identity->rotatedToken);
        } catch (...) {
            check.failure = std::current_exception();
            co_return check;
        }
    }
    check.user = identity->user;
    co_return check;
}

void AuthStore::signOutLocallyAfterInvalidSession(const QString &invalidText)
{
    // The flag goes first: should clearing the keychain throw, the next restore still ignores the
    // leftover token.
    m_credentials.setExplicitlySignedOut(true);
    try {
        m_credentials.clear();
        setErrorMessage(invalidText);
    } catch (...) {
        setErrorMessage(userFacingText(std::current_exception()));
    }
}

// An invalid session removes the saved token; any other failure, such as a lost connection, keeps
// it and offers a retry.
void AuthStore::failRestore(std::exception_ptr error, const QUuid &op)
{
    if (isStale(op))
        return;
    const auto failure = asAuthFailure(error);
    if (failure && failure->invalidSession()) {
        signOutLocallyAfterInvalidSession(failure->message());
    } else {
        setCanRetrySavedSession(!m_credentials.isExplicitlySignedOut());
        setErrorMessage(userFacingText(error));
    }
    finish(op);
}

QCoro::Task<void> AuthStore::revalidateIfNeeded(bool force)
{
    if (!m_user || m_isBusy || m_isRestoring)
        co_return;
    const QString expectedID = m_user->id;
    const QDateTime t = m_clock.now();
    if (!force && isAuthenticated() && m_lastValidationAttempt) {
        const qint64 sinceAttempt = m_lastValidationAttempt->msecsTo(t);
        // An attempt 600 s ago skips the check, one 900 s ago doesn't. A negative difference, from
        // a clock set back, also leads to a new check.
        if (sinceAttempt >= 0 && sinceAttempt < std::chrono::milliseconds(revalidationInterval).count())
            co_return;
    }
    // Takes a new identifier without begin(), which would clear the user; a sign-in still within
    // its grace stays usable during the check.
    m_operation = QUuid::createUuid();
    const QUuid op = m_operation;
    // Recorded before the outcome is known, so failed checks are also spaced out while the grace
    // lasts.
    m_lastValidationAttempt = t;
    setBusy(true);
    if (!isAuthenticated())
        setUser(std::nullopt);

    std::optional<QString> token;
    if (!m_credentials.isExplicitlySignedOut()) {
        try {
            token = m_credentials.read();
        } catch (...) {
            co_return failRevalidation(std::current_exception(), op);
        }
    }
    // No token, or an explicit sign-out, ends as an expired session.
    if (!token)
        co_return failRevalidation(std::make_exception_ptr(AuthFailure::sessionExpired()), op);

    auto confirmation = confirmSession(*token, op, expectedID);
    const SessionCheck check = co_await confirmation;
    if (check.abandoned)
        co_return;
    if (check.failure)
        co_return failRevalidation(check.failure, op);
    m_lastValidatedAt = m_clock.now();
    setUser(check.user);
    setErrorMessage(std::nullopt);
    finish(op);
}

// Three outcomes: an invalid session signs out locally; a passing failure within the grace keeps
// the user and only shows a message; after the grace the user is dropped but the saved session can
// be retried.
void AuthStore::failRevalidation(std::exception_ptr error, const QUuid &op)
{
    if (isStale(op))
        return;
    const auto failure = asAuthFailure(error);
    if (failure && failure->invalidSession()) {
        setUser(std::nullopt);
        m_lastValidatedAt.reset();
        signOutLocallyAfterInvalidSession(failure->message());
    } else if (isAuthenticated()) {
        setErrorMessage(userFacingText(error));
    } else {
        setUser(std::nullopt);
        setCanRetrySavedSession(!m_credentials.isExplicitlySignedOut());
        setErrorMessage(AuthTexts::reconnect());
    }
    finish(op);
}

QCoro::Task<void> AuthStore::signOut()
{
    const QPointer<AuthStore> guard(this);
    cancelChallenge();
    setUser(std::nullopt);
    m_lastValidatedAt.reset();
    m_credentials.setExplicitlySignedOut(true);
    // Read after cancelChallenge() has renewed it, so only a flow started later makes this
    // sign-out stale.
    const QUuid op = m_operation;

    std::optional<QString> token;
    try {
        // The token must be read before it is cleared, because revoking it online still needs it.
        token = m_credentials.read();
    } catch (...) {
        setErrorMessage(userFacingText(std::current_exception()));
    }
    try {
        // Attempted even if reading failed, so an unreadable token doesn't stay behind for that
        // reason.
        m_credentials.clear();
    } catch (...) {
        setErrorMessage(userFacingText(std::current_exception()));
    }
    if (!token)
        co_return;
    bool revoked = true;
    try {
        co_await m_api.signOut(*token);
    } catch (...) {
        revoked = false;
    }
    // The guard is tested first, as the other conditions read members. An earlier keychain message
    // isn't overwritten.
    if (guard && !revoked && !isStale(op) && !m_errorMessage)
        setErrorMessage(AuthTexts::revokeFailed());
}

// Keeps the user and the time of the last check: abandoning a flow is not a sign-out.
void AuthStore::cancelChallenge()
{
    m_operation = QUuid::createUuid();
    setCanRetrySavedSession(false);
    setBusy(false);
    setRestoring(false);
    setErrorMessage(std::nullopt);
}

QCoro::Task<void> AuthStore::signInWithBrowser(AuthBrowserIntent intent, OpenBrowser openBrowser,
                                               CancellationToken cancel)
{
    if (m_isBusy || isAuthenticated())
        co_return;
    const QPointer<AuthStore> guard(this);
    const QUuid op = begin(false);
    // Reads the store's members, so after an await it may be called only once the guard has been
    // checked.
    const auto abandoned = [&] { return isStale(op) || cancel.isCancelled(); };
    const auto fail = [&](std::exception_ptr error) {
        show(error, op);
        finish(op);
    };

    const AuthPKCE pkce;
    std::optional<AuthBrowserAttempt> attempt;
    std::exception_ptr failure;
    try {
        const QString challenge = pkce.challenge();
        attempt = co_await m_api.startBrowserSignIn(challenge, cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    if (failure)
        co_return fail(failure);
    // For a cancelled but current flow this clears the busy flag; for a stale one finish() does
    // nothing.
    if (abandoned())
        co_return finish(op);

    QUrl url;
    try {
        url = attempt->browserURL(intent, m_clock.now(), m_signInHosts);
    } catch (...) {
        co_return fail(std::current_exception());
    }
    if (!openBrowser(url))
        co_return fail(std::make_exception_ptr(AuthFailure(AuthTexts::browserFailed())));

    const QDateTime longest = m_clock.now().addSecs(longestBrowserWait.count());
    // The earlier of the two ends wins: an attempt valid for 10 minutes is polled for 10, one
    // valid for an hour for 15. An unreadable expiry would fall back to the longest wait.
    const QDateTime deadline = std::min(parseInternetDateTime(attempt->expiresAt).value_or(longest), longest);
    const double requested = std::isfinite(attempt->pollIntervalMs) ? attempt->pollIntervalMs / 1000.0 : 2.0;
    // In seconds: 500 ms becomes 2, 5000 ms stays 5 and 60000 ms becomes 10. Non-finite values are
    // replaced beforehand, since clamp would let a NaN through.
    const double interval = std::clamp(requested, double(shortestPollPause.count()), double(longestPollPause.count()));

    // The first exchange is tried at once; an empty result means the sign-in isn't complete yet,
    // so the loop pauses and asks again.
    while (!abandoned() && m_clock.now() < deadline) {
        std::optional<AuthSession> session;
        try {
            const QString verifier = pkce.verifier();
            session = co_await m_api.exchangeBrowserSignIn(attempt->id, verifier, cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!guard)
            co_return;
        if (failure)
            co_return fail(failure);
        if (session) {
            // The session arrived after the flow was given up, so its token is revoked instead of
            // stored.
            if (abandoned()) {
                co_await revoke(session->token);
            } else {
                try {
                    co_await accept(*session, op);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            if (!guard)
                co_return;
            if (failure)
                show(failure, op);
            co_return finish(op);
        }

        const qint64 untilDeadline = std::max<qint64>(0, m_clock.now().msecsTo(deadline));
        // The pause never runs past the deadline: with a 10 s interval and 3 s left, it lasts 3 s.
        const auto pause = std::chrono::milliseconds(std::min(qint64(std::llround(interval * 1000)), untilDeadline));
        try {
            co_await m_pause(pause, cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!guard)
            co_return;
        if (failure)
            co_return fail(failure);
    }
    // The loop also ends on abandonment, which must stay silent; only the deadline earns a
    // message.
    if (!abandoned())
        show(std::make_exception_ptr(AuthFailure(AuthTexts::timedOut())), op);
    finish(op);
}

QCoro::Task<void> AuthStore::accept(AuthSession session, QUuid op)
{
    const QPointer<AuthStore> guard(this);
    std::optional<AuthIdentity> identity;
    // C++ forbids co_await inside a catch handler, so the exception is kept and the token revoked
    // afterwards.
    std::exception_ptr failure;
    try {
        identity = co_await m_api.me(session.token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (guard)
            co_await revoke(session.token);
        std::rethrow_exception(failure);
    }
    if (!guard)
        co_return;
    // A rotated token takes the place of the one from the exchange; from here on this is the one
    // to store or revoke.
    const QString keep = identity->rotatedToken.value_or(session.token);
    if (isStale(op)) {
        co_await revoke(keep);
        co_return;
    }
    // The service must name the same user for the token as the exchange did, or nothing is stored.
    if (!identity->user || !identity->user->isValid() || identity->user->id != session.user.id) {
        co_await revoke(keep);
        throw AuthFailure::sessionExpired();
    }
    try {
        m_credentials.save(keep);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await revoke(keep);
        std::rethrow_exception(failure);
    }
    // Cleared only after the save succeeded, so a failed sign-in leaves an earlier explicit
    // sign-out in force.
    m_credentials.setExplicitlySignedOut(false);
    const QDateTime validatedAt = m_clock.now();
    m_lastValidatedAt = validatedAt;
    m_lastValidationAttempt = validatedAt;
    // Comes last, so listeners woken by its signals already find isAuthenticated() true.
    setUser(identity->user);
}

void AuthStore::show(std::exception_ptr error, const QUuid &op)
{
    if (isStale(op))
        return;
    setErrorMessage(userFacingText(error));
}

void AuthStore::setUser(std::optional<AuthUser> user)
{
    // A re-check that confirms an identical user emits nothing, so listeners don't reload for it.
    if (m_user == user)
        return;
    m_user = std::move(user);
    emit userChanged();
    emit stateChanged();
}

void AuthStore::setRestoring(bool restoring)
{
    // exchange stores the new value and returns the old one, so the signal goes out after the
    // change and only if there was one.
    if (std::exchange(m_isRestoring, restoring) != restoring)
        emit stateChanged();
}

void AuthStore::setBusy(bool busy)
{
    if (std::exchange(m_isBusy, busy) != busy)
        emit stateChanged();
}

void AuthStore::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    emit stateChanged();
}

void AuthStore::setCanRetrySavedSession(bool canRetry)
{
    if (std::exchange(m_canRetrySavedSession, canRetry) != canRetry)
        emit stateChanged();
}

} // namespace vrell
