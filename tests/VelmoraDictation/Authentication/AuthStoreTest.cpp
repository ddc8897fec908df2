/*
 * Drives the session store against a loopback HTTP server, with a fake keychain, a settings file
 * and a clock moved by hand. A test scripts the replies by route, runs the store's coroutines to
 * their end or holds a reply behind a Gate, then compares the published state with the stored
 * token and the requests the server received. Pauses between polls do not sleep: the injected
 * pause records its length and advances the clock, so a wait of fifteen minutes passes at once.
 * The first fixture covers restore, revalidation and sign-out, and the second builds on it for the
 * browser sign-in, from start through exchange to the user check.
 */
#include "Authentication/AuthStore.h"
#include "AuthTestSupport.h"
#include "Authentication/AuthAPIClient.h"
#include "Authentication/AuthFailure.h"
#include "Authentication/AuthKeychain.h"
#include "Authentication/AuthPKCE.h"
#include "FakeKeychain.h"
#include "LoopbackHttpServer.h"
#include "ManualClock.h"
#include "RunBlocking.h"
#include "WaitForEvent.h"

#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <gtest/gtest.h>

using namespace vrell;
using namespace vrell::testing;
using namespace std::chrono_literals;
using Reply = LoopbackHttpServer::Reply;

namespace {

// Holds a scripted reply on the server's thread until the test opens it.
class Gate {
public:
    void wait() const { m_opened.wait(); }
    void open()
    {
        // A promise accepts its value once and throws on a second set_value. The exchange lets a
        // test open the gate before the destructor does so again.
        if (!m_isOpen.exchange(true))
            m_promise.set_value();
    }
    ~Gate() { open(); }

private:
    std::promise<void> m_promise;
    // Must follow m_promise, which it is initialised from. The shared future allows several
    // requests to wait on the same gate.
    std::shared_future<void> m_opened = m_promise.get_future().share();
    std::atomic<bool> m_isOpen = false;
};

// An empty rotated token leaves the header out, which is how the server says the current token
// stays in use.
Reply meReply(const QString &id = QStringLiteral("user-1"), const QByteArray &rotated = {})
{
    Reply reply = Reply::json(QJsonObject{{"user", userJson(id)}});
    if (!rotated.isEmpty())
        reply.headers.append({QByteArray("set-auth-token"), rotated});
    return reply;
}

class AuthStoreTest : public ::testing::Test {
protected:
    // Sign-out is routed for all tests here because the store may revoke a token in the course of
    // other work. A test that needs a failure sets the route again.
    AuthStoreTest() { server.route("POST", "/api/auth/sign-out", Reply::bytes({}, 204)); }

    int requestsTo(const QString &path) const
    {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.path() == path;
        return count;
    }

    QList<QByteArray> revokedTokens() const
    {
        QList<QByteArray> tokens;
        for (const auto &request : server.requests()) {
            // Skips the seven characters of "Bearer ", so "Bearer stored" gives "stored".
            if (request.path() == "/api/auth/sign-out")
                tokens.append(request.header("authorization").mid(7));
        }
        return tokens;
    }

    // Looks into the fake directly, because credentials.read() removes an unusable item and throws
    // while the keychain is failing.
    std::optional<QString> storedToken() const
    {
        const auto found = keychain.items.constFind({credentials.service(), credentials.account()});
        if (found == keychain.items.cend())
            return std::nullopt;
        return QString::fromUtf8(*found);
    }

    // A signed-in store, checked at the clock's current time.
    void signInThroughRestore(const QString &token = "stored")
    {
        // The token must be there before restore(), which sends nothing without one. The check
        // leaves one request to /api/me behind, and later counts include it.
        credentials.save(token);
        server.route("GET", "/api/me", meReply());
        runBlocking(store.restore());
        ASSERT_TRUE(store.isAuthenticated());
    }

    QTemporaryDir directory;
    QSettings defaults{directory.filePath("defaults.ini"), QSettings::IniFormat};
    LoopbackHttpServer server;
    ManualClock clock;
    AuthAPIClient api{clock, loopbackSettings(server)};
    FakeKeychain keychain;
    AuthKeychain credentials{keychain, defaults, "api.velmora.example"};
    QList<std::chrono::milliseconds> pauses;
    std::function<void()> duringPause;
    // Declared last so that the API client, credentials and clock it uses, and the list its pause
    // callback writes to, exist before it and are destroyed after it.
    AuthStore store{api, credentials, clock,
                    [this](std::chrono::milliseconds pause, CancellationToken token) -> QCoro::Task<void> {
                        pauses.append(pause);
                        // Without this step the deadline would never come nearer, and polling a
                        // server that stays pending would not end.
                        clock.advance(pause);
                        if (duringPause)
                            duringPause();
                        // Checked after the clock has moved, so a cancel made during the pause
                        // ends the polling as an interrupted sleep would.
                        token.throwIfCancelled();
                        co_return;
                    }};
};

} // namespace

TEST_F(AuthStoreTest, NewStoreIsRestoringAndSignedOut)
{
    // Restoring is the state a store is built in, before restore() has been called.
    EXPECT_TRUE(store.isRestoring());
    EXPECT_FALSE(store.isBusy());
    EXPECT_FALSE(store.user());
    EXPECT_FALSE(store.isAuthenticated());
}

TEST_F(AuthStoreTest, RestoreWithoutTokenOrAfterSignOutSendsNothing)
{
    runBlocking(store.restore());
    credentials.save("stored");
    credentials.setExplicitlySignedOut(true);
    // The first restore had no token. This one has a token but also the signed-out flag, which
    // alone is enough to stop it. The empty request list below covers both.
    runBlocking(store.restore());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(store.user());
    EXPECT_FALSE(store.errorMessage());
    EXPECT_FALSE(store.canRetrySavedSession());
    EXPECT_FALSE(store.isBusy());
    EXPECT_FALSE(store.isRestoring());
}

TEST_F(AuthStoreTest, RestoreStoresTheRotatedTokenBeforePublishingTheUser)
{
    credentials.save("stored");
    server.route("GET", "/api/me", meReply("user-1", "rotated"));
    runBlocking(store.restore());
    EXPECT_EQ(store.user()->id, "user-1");
    EXPECT_TRUE(store.isAuthenticated());
    // The token from the reply header took the place of the stored one. The old token is not sent
    // to sign-out.
    EXPECT_EQ(storedToken(), QString("rotated"));
    EXPECT_TRUE(revokedTokens().isEmpty());
}

TEST_F(AuthStoreTest, RestoreFailuresKeepOrDropTheTokenByCause)
{
    credentials.save("stored");
    server.route("GET", "/api/me", meReply("user-1", "rotated"));
    // A rotated token that cannot be saved: the keychain fails only on write.
    struct WriteFailingKeychain final : Keychain {
        // Shares the fixture's fake, so reads and removals reach the same item that storedToken()
        // looks at.
        FakeKeychain &inner;
        explicit WriteFailingKeychain(FakeKeychain &k)
            : inner(k)
        {
        }
        ReadResult read(const QString &s, const QString &a) override { return inner.read(s, a); }
        // Reports failure without touching the inner keychain, so the old token has to survive the
        // failed replacement.
        Status write(const QString &, const QString &, const QByteArray &) override { return Status::Failed; }
        Status remove(const QString &s, const QString &a) override { return inner.remove(s, a); }
    } writeFailing(keychain);
    AuthKeychain failingCredentials(writeFailing, defaults, "api.velmora.example");
    AuthStore failingStore(api, failingCredentials, clock);
    runBlocking(failingStore.restore());
    // The service accepted the session, but the user is not published because the new token could
    // not be kept. The old one stays for a retry.
    EXPECT_FALSE(failingStore.user());
    EXPECT_EQ(failingStore.errorMessage(), AuthTexts::keychainFailed());
    EXPECT_TRUE(failingStore.canRetrySavedSession());
    EXPECT_EQ(storedToken(), QString("stored"));

    // A 503 says nothing about the session, so the token is kept and a retry offered.
    server.route("GET", "/api/me", Reply::json(QJsonObject{}, 503));
    runBlocking(store.restore());
    EXPECT_EQ(store.errorMessage(), AuthTexts::serviceUnavailable());
    EXPECT_TRUE(store.canRetrySavedSession());
    EXPECT_EQ(storedToken(), QString("stored"));

    // A 401 ends the session: the token goes, the signed-out flag is set and there is nothing left
    // to retry.
    server.route("GET", "/api/me", Reply::json(QJsonObject{}, 401));
    runBlocking(store.restore());
    EXPECT_EQ(store.errorMessage(), AuthTexts::sessionExpired());
    EXPECT_FALSE(store.canRetrySavedSession());
    EXPECT_TRUE(credentials.isExplicitlySignedOut());
    EXPECT_EQ(storedToken(), std::nullopt);
}

TEST_F(AuthStoreTest, SessionIsUsableForJustUnderTwentyFourHours)
{
    signInThroughRestore();
    // 86,399 seconds is one short of 24 hours. The next second makes the age exactly 86,400, which
    // no longer counts.
    clock.advance(86'399s);
    EXPECT_TRUE(store.isAuthenticated());
    clock.advance(1s);
    EXPECT_FALSE(store.isAuthenticated());
    EXPECT_TRUE(store.user()) << "the window lapses without an event";
}

TEST_F(AuthStoreTest, CheckInTheFutureDoesNotCount)
{
    signInThroughRestore();
    // Puts the clock before the last check. The age is then -1 second, which must not pass for a
    // fresh one.
    clock.advance(-1s);
    EXPECT_FALSE(store.isAuthenticated());
}

TEST_F(AuthStoreTest, RevalidationWaitsNineHundredSecondsUnlessForced)
{
    signInThroughRestore();
    // At 899 seconds no request goes out; at 900 one does, so the limit itself is already due.
    clock.advance(899s);
    runBlocking(store.revalidateIfNeeded(false));
    EXPECT_EQ(requestsTo("/api/me"), 1);
    clock.advance(1s);
    runBlocking(store.revalidateIfNeeded(false));
    EXPECT_EQ(requestsTo("/api/me"), 2);
    // The check just made has an age of zero, so only the force flag can cause this third request.
    runBlocking(store.revalidateIfNeeded(true));
    EXPECT_EQ(requestsTo("/api/me"), 3);
    EXPECT_TRUE(store.isAuthenticated());
}

TEST_F(AuthStoreTest, RevalidationNamingAnotherUserSignsOut)
{
    signInThroughRestore();
    // The request succeeds, but the id differs from the signed-in user's, and that is treated like
    // an ended session.
    server.route("GET", "/api/me", meReply("someone-else"));
    runBlocking(store.revalidateIfNeeded(true));
    EXPECT_FALSE(store.user());
    EXPECT_TRUE(credentials.isExplicitlySignedOut());
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_EQ(store.errorMessage(), AuthTexts::sessionExpired());
}

TEST_F(AuthStoreTest, UnreachableServiceKeepsAUserOnlyWithinTheWindow)
{
    signInThroughRestore();
    // The reply breaks off partway, which the client reports as a connection problem and not as an
    // answer from the service.
    server.route("GET", "/api/me", Reply::dropMidway("{}", 1));
    // 23 hours is past the 900 seconds, so a check is due, but within the 24 hours, so its failure
    // leaves the user signed in.
    clock.advance(23h);
    runBlocking(store.revalidateIfNeeded(false));
    EXPECT_TRUE(store.isAuthenticated());
    EXPECT_EQ(store.errorMessage(), AuthTexts::connection());

    // Now 25 hours have passed since the last successful check. The failed one in between did not
    // extend the window.
    clock.advance(2h);
    bool userGoneBeforeRequest = false;
    const int before = requestsTo("/api/me");
    // Compares the request count at the moment of the signal, to show that the lapsed user is
    // withdrawn before the store asks the service again.
    QObject::connect(&store, &AuthStore::userChanged,
                     [&] { userGoneBeforeRequest = !store.user() && requestsTo("/api/me") == before; });
    runBlocking(store.revalidateIfNeeded(false));
    EXPECT_TRUE(userGoneBeforeRequest);
    EXPECT_FALSE(store.user());
    EXPECT_TRUE(store.canRetrySavedSession());
    EXPECT_EQ(store.errorMessage(), AuthTexts::reconnect());
    // The token stays, so the session can return once the service is reachable.
    EXPECT_EQ(storedToken(), QString("stored"));
}

TEST_F(AuthStoreTest, SignOutDuringRestoreRevokesTheStaleRotatedToken)
{
    credentials.save("stored");
    // Shared with the route's handler, which keeps its own reference while it waits on the
    // server's thread.
    auto gate = std::make_shared<Gate>();
    server.route("GET", "/api/me", [gate](const LoopbackHttpServer::Request &) {
        gate->wait();
        return meReply("user-1", "rotated");
    });
    auto restoring = store.restore();
    // The request has to be under way before the sign-out. Otherwise there would be no late reply
    // to deal with.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return requestsTo("/api/me") == 1; }));

    auto signingOut = store.signOut();
    // Already false while the server still holds the reply: signing out does not wait for the
    // restore it overtakes.
    EXPECT_FALSE(store.isBusy());
    gate->open();
    runBlocking(restoring);
    runBlocking(signingOut);

    EXPECT_FALSE(store.user());
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_TRUE(credentials.isExplicitlySignedOut());
    EXPECT_EQ(store.errorMessage(), std::nullopt);
    auto revoked = revokedTokens();
    // The two revocations may arrive in either order, so they are sorted before the comparison.
    std::sort(revoked.begin(), revoked.end());
    EXPECT_EQ(revoked, (QList<QByteArray>{"rotated", "stored"}));
}

TEST_F(AuthStoreTest, SignOutReportsAFailedRevokeOnlyWithoutAnEarlierText)
{
    signInThroughRestore();
    // The service refuses the revocation, yet the local sign-out stands: the token is gone and the
    // flag is set.
    server.route("POST", "/api/auth/sign-out", Reply::json(QJsonObject{}, 500));
    runBlocking(store.signOut());
    EXPECT_EQ(store.errorMessage(), AuthTexts::revokeFailed());
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_TRUE(credentials.isExplicitlySignedOut());

    // Put straight into the fake because the sign-out above removed the token. With the keychain
    // failing, its text is the one that remains, although the sign-out route still answers 500.
    keychain.items.insert({credentials.service(), credentials.account()}, "again");
    keychain.failing = true;
    runBlocking(store.signOut());
    EXPECT_EQ(store.errorMessage(), AuthTexts::keychainFailed());
}

TEST_F(AuthStoreTest, CancelChallengeKeepsTheUserAndClearsTheRest)
{
    signInThroughRestore();
    server.route("GET", "/api/me", Reply::json(QJsonObject{}, 503));
    runBlocking(store.revalidateIfNeeded(true));
    // Without an error at this point, the check below that cancelling clears it would prove
    // nothing.
    ASSERT_TRUE(store.errorMessage());
    store.cancelChallenge();
    EXPECT_TRUE(store.user());
    EXPECT_FALSE(store.errorMessage());
    EXPECT_FALSE(store.isBusy());
    EXPECT_FALSE(store.isRestoring());
    EXPECT_FALSE(store.canRetrySavedSession());
}

namespace {

class AuthBrowserSignInTest : public AuthStoreTest {
protected:
    // The expiry is worked out from the clock when the route is set, so call this just before the
    // sign-in it serves.
    void routeStart(qint64 expiresInSeconds, double pollIntervalMs)
    {
        server.route("POST", "/api/app-auth/start",
                     Reply::json(QJsonObject{{"id", attemptID},
                                             {"expiresAt", clock.now().addSecs(expiresInSeconds).toString(Qt::ISODate)},
                                             {"pollIntervalMs", pollIntervalMs},
                                             {"signInUrl", signInPage()}}));
    }

    // Pending for `pending` requests, then complete with `token`.
    void routeExchange(int pending, const QString &token = "issued")
    {
        // The handler runs on the server's thread, hence the shared atomic counter. With pending =
        // 2, the counts 0 and 1 answer pending and the third request completes.
        auto count = std::make_shared<std::atomic<int>>(0);
        // Computed here so that the handler does not read the clock from the server's thread.
        const QString expiresAt = clock.now().addDays(30).toString(Qt::ISODate);
        server.route("POST", "/api/app-auth/" + attemptID + "/exchange", [=](const LoopbackHttpServer::Request &) {
            if ((*count)++ < pending)
                return Reply::json(QJsonObject{{"status", "pending"}});
            return Reply::json(
                QJsonObject{{"status", "complete"}, {"token", token}, {"user", userJson()}, {"expiresAt", expiresAt}});
        });
    }

    void signIn(AuthBrowserIntent intent = AuthBrowserIntent::signIn, bool browserOpens = true)
    {
        // The callback takes the browser's place: it records the URL and returns whether opening
        // it worked.
        runBlocking(store.signInWithBrowser(intent, [&](const QUrl &url) {
            opened.append(url);
            return browserOpens;
        }));
    }

    QList<QUrl> opened;
};

} // namespace

TEST_F(AuthBrowserSignInTest, SignsInAndKeepsTheRotatedToken)
{
    // With no token saved, this ends the initial restoring state without a request, so the start
    // call below is request 0 and the first exchange request 1.
    runBlocking(store.restore());
    // Set beforehand to show that a successful sign-in takes the flag back.
    credentials.setExplicitlySignedOut(true);
    routeStart(600, 3000);
    routeExchange(2);
    server.route("GET", "/api/me", meReply("user-1", "rotated"));
    signIn(AuthBrowserIntent::signUp);

    EXPECT_TRUE(store.isAuthenticated());
    EXPECT_FALSE(store.isBusy());
    EXPECT_EQ(storedToken(), QString("rotated"));
    EXPECT_FALSE(credentials.isExplicitlySignedOut());
    // Two pending replies cause two pauses of the requested 3000 ms. The third exchange completes
    // without another.
    EXPECT_EQ(pauses, (QList<std::chrono::milliseconds>{3s, 3s}));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].query(), "attempt=" + attemptID + "&intent=signup");
    EXPECT_TRUE(revokedTokens().isEmpty());

    const auto start = QJsonDocument::fromJson(server.requests().at(0).body).object();
    const auto exchange = QJsonDocument::fromJson(server.requests().at(1).body).object();
    // Hashing the verifier sent with the exchange must give the challenge sent at the start, or
    // the service could not match the two.
    EXPECT_EQ(AuthPKCE(exchange["codeVerifier"].toString()).challenge(), start["codeChallenge"].toString());

    clock.advance(899s);
    runBlocking(store.revalidateIfNeeded(false));
    EXPECT_EQ(requestsTo("/api/me"), 1) << "the sign-in counts as the last check";
}

TEST_F(AuthBrowserSignInTest, PollPausesAreClamped)
{
    // Requests of 500 and 60000 ms are held to 2 and 10 seconds, while 4000 ms lies between the
    // limits and is used as it is.
    for (const auto &[requested, expected] :
         QList<QPair<double, std::chrono::milliseconds>>{{500, 2s}, {4000, 4s}, {60000, 10s}}) {
        // Makes each round start idle and signed out, because a store that is authenticated
        // ignores a sign-in.
        store.cancelChallenge();
        runBlocking(store.signOut());
        pauses.clear();
        routeStart(600, requested);
        routeExchange(1);
        server.route("GET", "/api/me", meReply());
        signIn();
        EXPECT_EQ(pauses, QList<std::chrono::milliseconds>{expected}) << requested;
        EXPECT_TRUE(store.isAuthenticated());
    }
}

TEST_F(AuthBrowserSignInTest, StopsAtTheEarlierOfExpiryAndNineHundredSeconds)
{
    runBlocking(store.restore());
    // The attempt lasts 7200 seconds, so the limit of 900 applies first. With pauses of 10
    // seconds, that makes 90 of them.
    routeStart(2 * 3600, 10000);
    routeExchange(1'000'000);
    signIn();
    EXPECT_EQ(store.errorMessage(), AuthTexts::timedOut());
    EXPECT_FALSE(store.isBusy());
    std::chrono::milliseconds total{};
    for (const auto pause : pauses)
        total += pause;
    EXPECT_EQ(total, 900s);

    pauses.clear();
    // Here the expiry comes first. After 4 of the 5 seconds only 1 is left, so the second pause is
    // cut to that.
    routeStart(5, 4000);
    signIn();
    EXPECT_EQ(pauses, (QList<std::chrono::milliseconds>{4s, 1s}));
    EXPECT_EQ(store.errorMessage(), AuthTexts::timedOut());
}

TEST_F(AuthBrowserSignInTest, BrowserThatCannotOpenSendsNoExchange)
{
    runBlocking(store.restore());
    routeStart(600, 2000);
    // The exchange would complete at once, so a count of zero shows that the store stopped at the
    // browser.
    routeExchange(0);
    signIn(AuthBrowserIntent::signIn, false);
    EXPECT_EQ(store.errorMessage(), AuthTexts::browserFailed());
    EXPECT_EQ(requestsTo("/api/app-auth/" + attemptID + "/exchange"), 0);
}

TEST_F(AuthBrowserSignInTest, ConnectionFailureEndsPolling)
{
    runBlocking(store.restore());
    routeStart(600, 2000);
    server.route("POST", "/api/app-auth/" + attemptID + "/exchange", Reply::dropMidway("{}", 1));
    signIn();
    EXPECT_EQ(store.errorMessage(), AuthTexts::connection());
    // A broken connection is not treated like a pending reply: no second exchange follows.
    EXPECT_EQ(requestsTo("/api/app-auth/" + attemptID + "/exchange"), 1);
    EXPECT_FALSE(store.isBusy());
}

TEST_F(AuthBrowserSignInTest, SessionArrivingAfterCancelIsRevoked)
{
    runBlocking(store.restore());
    routeStart(600, 2000);
    auto gate = std::make_shared<Gate>();
    const QString expiresAt = clock.now().addDays(30).toString(Qt::ISODate);
    server.route("POST", "/api/app-auth/" + attemptID + "/exchange", [=](const LoopbackHttpServer::Request &) {
        gate->wait();
        return Reply::json(
            QJsonObject{{"status", "complete"}, {"token", "late"}, {"user", userJson()}, {"expiresAt", expiresAt}});
    });
    auto signingIn = store.signInWithBrowser(AuthBrowserIntent::signIn, [](const QUrl &) { return true; });
    // Cancelling has to happen while the exchange is in flight, so that the server issues its
    // token afterwards.
    ASSERT_TRUE(
        vrell::testing::waitWithin([&] { return requestsTo("/api/app-auth/" + attemptID + "/exchange") == 1; }));
    store.cancelChallenge();
    EXPECT_FALSE(store.isBusy());
    gate->open();
    runBlocking(signingIn);
    EXPECT_FALSE(store.user());
    EXPECT_FALSE(store.errorMessage());
    // The token arrived after the cancel, so no one will use it. The store revokes it and does not
    // save it.
    EXPECT_EQ(revokedTokens(), QList<QByteArray>{"late"});
    EXPECT_EQ(storedToken(), std::nullopt);
}

TEST_F(AuthBrowserSignInTest, VerifiedUserMustBeTheExchangedOne)
{
    runBlocking(store.restore());
    // Saved after restore(), so the store is still signed out when the browser sign-in begins.
    credentials.save("earlier");
    routeStart(600, 2000);
    routeExchange(0);
    // The exchange names user-1 but the check of the issued token names someone else, so the
    // sign-in is given up.
    server.route("GET", "/api/me", meReply("someone-else"));
    signIn();
    EXPECT_FALSE(store.user());
    EXPECT_EQ(store.errorMessage(), AuthTexts::sessionExpired());
    EXPECT_EQ(revokedTokens(), QList<QByteArray>{"issued"});
    EXPECT_EQ(storedToken(), QString("earlier")) << "a failed sign-in leaves the stored token alone";
}

TEST_F(AuthBrowserSignInTest, IgnoredWhileBusyOrAuthenticated)
{
    signInThroughRestore();
    signIn();
    // The store was already signed in, so the call returns before it contacts the service.
    EXPECT_EQ(requestsTo("/api/app-auth/start"), 0);
    EXPECT_TRUE(store.isAuthenticated());
}
