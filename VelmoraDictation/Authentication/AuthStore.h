#pragma once

#include "AuthAPI.h"
#include "AuthCredentialStore.h"
#include "AuthUser.h"
#include "CancellationToken.h"
#include "Clock.h"

#include <QDateTime>
#include <QObject>
#include <QUrl>
#include <QUuid>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vrell {

// The one owner of the account session: who is signed in, whether that
// sign-in may be used now (24 hours after the last successful check), what
// is in progress and the last failure's text. Each flow works under an
// operation identifier; a newer flow makes an older one's results harmless,
// and a stale flow only revokes tokens it will not keep. Main thread only.
class AuthStore : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds offlineGrace{86400};
    static constexpr std::chrono::seconds revalidationInterval{900};
    static constexpr std::chrono::seconds longestBrowserWait{900};
    static constexpr std::chrono::seconds shortestPollPause{2};
    static constexpr std::chrono::seconds longestPollPause{10};

    // A cancellable pause on the monotonic clock.
    using Pause = std::function<QCoro::Task<void>(std::chrono::milliseconds, CancellationToken)>;
    using OpenBrowser = std::function<bool(const QUrl &)>;

    // The collaborators must outlive the store. `pause` defaults to a real
    // timer.
    AuthStore(AuthAPI &api, AuthCredentialStore &credentials, const Clock &clock, Pause pause = {},
              QObject *parent = nullptr);

    const std::optional<AuthUser> &user() const { return m_user; }
    bool isRestoring() const { return m_isRestoring; }
    bool isBusy() const { return m_isBusy; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool canRetrySavedSession() const { return m_canRetrySavedSession; }
    // A user, checked by the account service less than 24 hours ago.
    bool isAuthenticated() const;

    // Loads the stored token and checks it with the account service.
    QCoro::Task<void> restore();
    // Re-checks the session, at most once per 900 s unless forced.
    QCoro::Task<void> revalidateIfNeeded(bool force = false);
    // Signs out here at once, then revokes the token at the account service.
    QCoro::Task<void> signOut();
    // Abandons whatever flow runs; clears the flags and the message.
    void cancelChallenge();
    // Signs in through the account service's page in the browser. `cancel`
    // ends the flow silently when its owner abandons it.
    QCoro::Task<void> signInWithBrowser(AuthBrowserIntent intent, OpenBrowser openBrowser,
                                        CancellationToken cancel = {});

signals:
    // Any published property changed.
    void stateChanged();
    void userChanged();

private:
    QUuid begin(bool restoring);
    void finish(const QUuid &op);
    bool isStale(const QUuid &op) const { return m_operation != op; }
    QCoro::Task<void> revoke(QString token);
    QCoro::Task<void> revokeIfPresent(std::optional<QString> token);
    // What asking the service about a saved token came to.
    struct SessionCheck {
        // This store is gone or `op` went stale: nothing more to do.
        bool abandoned = false;
        std::exception_ptr failure;
        std::optional<AuthUser> user;
    };
    // Asks who owns `token`; the answer must name a valid user (`expectedID`
    // when given). A rotated token is kept, or revoked when `op` went stale.
    QCoro::Task<SessionCheck> confirmSession(QString token, QUuid op, std::optional<QString> expectedID);
    void failRestore(std::exception_ptr error, const QUuid &op);
    void failRevalidation(std::exception_ptr error, const QUuid &op);
    void signOutLocallyAfterInvalidSession(const QString &invalidText);
    QCoro::Task<void> accept(AuthSession session, QUuid op);
    void show(std::exception_ptr error, const QUuid &op);

    void setUser(std::optional<AuthUser> user);
    void setRestoring(bool restoring);
    void setBusy(bool busy);
    void setErrorMessage(std::optional<QString> message);
    void setCanRetrySavedSession(bool canRetry);

    AuthAPI &m_api;
    AuthCredentialStore &m_credentials;
    const Clock &m_clock;
    Pause m_pause;

    std::optional<AuthUser> m_user;
    bool m_isRestoring = true;
    bool m_isBusy = false;
    std::optional<QString> m_errorMessage;
    bool m_canRetrySavedSession = false;
    QUuid m_operation = QUuid::createUuid();
    std::optional<QDateTime> m_lastValidatedAt;
    std::optional<QDateTime> m_lastValidationAttempt;
    QStringList m_signInHosts;
};

} // namespace vrell
