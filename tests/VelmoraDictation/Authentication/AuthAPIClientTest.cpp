/*
 * Tests the sign-in client against an HTTP server on the loopback interface, so status, headers,
 * body and transport errors take the same path as in real use. A test routes a reply for a method
 * and path, runs a client coroutine to its end and compares the returned value or the thrown
 * AuthFailure; the server's request log then shows what was sent. Routing the same path again
 * replaces the earlier reply. Client and tests share one manual clock, so expiry times are built
 * from the same present the client checks them against.
 */
#include "Authentication/AuthAPIClient.h"
#include "AuthTestSupport.h"
#include "Authentication/AuthFailure.h"
#include "LoopbackHttpServer.h"
#include "ManualClock.h"
#include "RunBlocking.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace vrell;
using namespace vrell::testing;
using Reply = LoopbackHttpServer::Reply;

namespace {

// Each row: a reply's status and body, whether the session check asked, and
// the failure the caller sees.
struct FailureCase {
    int status;
    QByteArray body;
    bool validating;
    QString message;
    bool invalidSession;
    bool expiredChallenge;
};

// The rows fix which rule wins. The session check turns a 401 and a banned 403 into an expired
// session, and 429 beats the code beside it. A known code in turn beats 503 and 302, so 503 with
// EMAIL_NOT_VERIFIED reads as an unverified address and not as an unavailable service. The error
// field stands in when code is missing or not a string, and letter case does not matter:
// invalid_totp gives the same text as INVALID_TOTP.
QList<FailureCase> failureTable()
{
    return {
        {401, "{}", true, AuthTexts::sessionExpired(), true, false},
        {403, R"({"code":"BANNED"})", true, AuthTexts::sessionExpired(), true, false},
        {403, R"({"code":"BANNED"})", false, AuthTexts::accountUnavailable(), false, false},
        {401, "{}", false, AuthTexts::wrongPassword(), false, false},
        {403, "{}", false, AuthTexts::requestFailed(), false, false},
        {429, R"({"code":"VERIFICATION_EXPIRED"})", false, AuthTexts::tooManyAttempts(), false, false},
        {400, R"({"code":"TWO_FACTOR_COOKIE_MISSING"})", false, AuthTexts::verificationExpired(), false, true},
        {400, R"({"code":"EMAIL_NOT_VERIFIED"})", false, AuthTexts::emailNotVerified(), false, false},
        {400, R"({"error":"invalid_totp"})", false, AuthTexts::invalidCode(), false, false},
        {400, R"({"code":7,"error":"SUSPENDED"})", false, AuthTexts::accountUnavailable(), false, false},
        {400, R"({"code":"INVALID_EMAIL_OR_PASSWORD"})", false, AuthTexts::wrongPassword(), false, false},
        {400, "{}", false, AuthTexts::requestFailed(), false, false},
        {407, "{}", true, AuthTexts::requestFailed(), false, false},
        {502, "not json", false, AuthTexts::serviceUnavailable(), false, false},
        {503, R"({"code":"EMAIL_NOT_VERIFIED"})", true, AuthTexts::emailNotVerified(), false, false},
        {304, "", false, AuthTexts::redirected(), false, false},
        {302, "", true, AuthTexts::redirected(), false, false},
        {302, R"({"code":"INVALID_TOTP"})", false, AuthTexts::invalidCode(), false, false},
        {418, "[1,2]", false, AuthTexts::requestFailed(), false, false},
    };
}

class AuthAPIClientTest : public ::testing::Test {
protected:
    // Runs the task to its end and catches only AuthFailure; another exception goes on to the test
    // framework. An unexpected success is recorded without ending the test, and the failure with
    // an empty message lets the caller's checks carry on.
    template <typename T> AuthFailure failureOf(QCoro::Task<T> &&task)
    {
        try {
            runBlocking(std::move(task));
        } catch (const AuthFailure &failure) {
            return failure;
        }
        ADD_FAILURE() << "the request succeeded";
        return AuthFailure(QString());
    }

    // Counts from the manual clock, so a negative number gives a time that has already passed. The
    // clock starts in UTC, which makes the text end in Z.
    QString isoIn(qint64 seconds, bool fraction = false) const
    {
        return clock.now().addSecs(seconds).toString(fraction ? Qt::ISODateWithMs : Qt::ISODate);
    }

    void routeExchange(const QJsonObject &reply)
    {
        server.route("POST", "/api/app-auth/" + attemptID + "/exchange", Reply::json(reply));
    }

    // Valid in every field and good for another hour, so a case that changes one field is refused
    // for that field alone.
    QJsonObject completeExchange(const QString &token) const
    {
        return QJsonObject{{"status", "complete"}, {"token", token}, {"user", userJson()}, {"expiresAt", isoIn(3600)}};
    }

    // Members are built in the order of declaration, and the client's initializer uses both the
    // server and the clock, so the client has to come last.
    LoopbackHttpServer server;
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    AuthAPIClient client{clock, loopbackSettings(server)};
};

} // namespace

TEST_F(AuthAPIClientTest, FailureTableMapsStatusAndCodeInOrder)
{
    for (const FailureCase &c : failureTable()) {
        // Asks the mapping directly, without a request, so a wrong row shows up here apart from
        // any network trouble.
        const AuthFailure failure = AuthAPIClient::failure(c.status, c.body, c.validating);
        EXPECT_EQ(failure.message(), c.message) << c.status << " " << c.body.toStdString();
        EXPECT_EQ(failure.invalidSession(), c.invalidSession) << c.status << " " << c.body.toStdString();
        EXPECT_EQ(failure.expiredChallenge(), c.expiredChallenge) << c.status << " " << c.body.toStdString();
    }
}

TEST_F(AuthAPIClientTest, FailureTableHoldsOverTheWire)
{
    for (const FailureCase &c : failureTable()) {
        Reply reply = Reply::bytes(c.body, c.status, "application/json");
        // Redirect statuses get a target on the same server, so the client has somewhere it could
        // go and must still report the redirect itself.
        if (c.status >= 300 && c.status < 400)
            reply.headers.append({"Location", server.baseUrl().resolved(QUrl("/elsewhere")).toEncoded()});
        const AuthFailure failure = [&] {
            // The session check is the call that validates, so its rows go through me. The other
            // rows use the browser exchange, which maps failures without validating.
            if (c.validating) {
                server.route("GET", "/api/me", reply);
                return failureOf(client.me("t"));
            }
            server.route("POST", "/api/app-auth/" + attemptID + "/exchange", reply);
            return failureOf(client.exchangeBrowserSignIn(attemptID, "v"));
        }();
        EXPECT_EQ(failure.message(), c.message) << c.status << " " << c.body.toStdString();
        EXPECT_EQ(failure.invalidSession(), c.invalidSession) << c.status << " " << c.body.toStdString();
        EXPECT_EQ(failure.expiredChallenge(), c.expiredChallenge) << c.status << " " << c.body.toStdString();
    }
}

// The same 401 means two things: an expired session when the stored token is checked, and wrong
// credentials during the exchange. Only the first may mark the session as invalid.
TEST_F(AuthAPIClientTest, StatusFromTheWireReachesTheTableWithTheSessionCheckValidating)
{
    server.route("GET", "/api/me", Reply::json(QJsonObject{}, 401));
    server.route("POST", "/api/app-auth/" + attemptID + "/exchange", Reply::json(QJsonObject{}, 401));
    const AuthFailure fromMe = failureOf(client.me("t"));
    EXPECT_EQ(fromMe.message(), AuthTexts::sessionExpired());
    EXPECT_TRUE(fromMe.invalidSession());
    EXPECT_EQ(failureOf(client.exchangeBrowserSignIn(attemptID, "v")).message(), AuthTexts::wrongPassword());
}

TEST_F(AuthAPIClientTest, RedirectIsNotFollowed)
{
    server.route("GET", "/api/me", Reply::redirect(server.baseUrl().resolved(QUrl("/elsewhere")).toEncoded()));
    // The target would answer with a valid user, so a followed redirect would show up both as a
    // success and as a second request.
    server.route("GET", "/elsewhere", Reply::json(QJsonObject{{"user", userJson()}}));
    EXPECT_EQ(failureOf(client.me("t")).message(), AuthTexts::redirected());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path(), "/api/me");
}

TEST_F(AuthAPIClientTest, TransportFailuresAndOversizedRepliesGiveFixedTexts)
{
    server.route("GET", "/api/me", Reply::dropMidway(QByteArray(100, 'x'), 10));
    EXPECT_EQ(failureOf(client.me("t")).message(), AuthTexts::connection());

    // One byte over the limit is enough for the refusal, and the text differs from that of a lost
    // connection.
    server.route("GET", "/api/me", Reply::bytes(QByteArray(AuthAPIClient::maximumReplyBytes + 1, ' ')));
    EXPECT_EQ(failureOf(client.me("t")).message(), AuthTexts::unexpectedResponse());

    AuthServiceSettings closed = loopbackSettings(server);
    {
        // The server lives only in this scope. Afterwards nothing listens on its port, while
        // closed still holds the address, so the next client fails to connect.
        LoopbackHttpServer gone;
        closed.apiOrigin = gone.baseUrl();
    }
    AuthAPIClient unreachable(clock, closed);
    EXPECT_EQ(failureOf(unreachable.me("t")).message(), AuthTexts::connection());
}

TEST_F(AuthAPIClientTest, OnlyTheApiOriginCounts)
{
    const QUrl origin = server.baseUrl();
    QUrl otherPort = origin;
    otherPort.setPort(origin.port() + 1);
    QUrl otherHost = origin;
    // The name localhost is refused although it means the same machine: scheme, host and port must
    // each match as written. The path plays no part, as the accepted address shows.
    otherHost.setHost("localhost");
    QUrl otherScheme = origin;
    otherScheme.setScheme("https");
    EXPECT_TRUE(client.isFromApiOrigin(origin.resolved(QUrl("/api/me"))));
    EXPECT_FALSE(client.isFromApiOrigin(otherPort));
    EXPECT_FALSE(client.isFromApiOrigin(otherHost));
    EXPECT_FALSE(client.isFromApiOrigin(otherScheme));
}

TEST_F(AuthAPIClientTest, StartSendsTheChallengeAndChecksTheAttempt)
{
    server.route(
        "POST", "/api/app-auth/start",
        Reply::json(QJsonObject{
            {"id", attemptID}, {"expiresAt", isoIn(600)}, {"pollIntervalMs", 3000}, {"signInUrl", signInPage()}}));
    const AuthBrowserAttempt attempt = runBlocking(client.startBrowserSignIn("challenge-text"));
    EXPECT_EQ(attempt.id, attemptID);
    EXPECT_EQ(attempt.pollIntervalMs, 3000);
    const auto sent = server.requests().at(0);
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.header("accept"), "application/json");
    EXPECT_EQ(sent.header("cache-control"), "no-store");
    // Comparing parsed objects ignores the order of keys and the spacing, but a missing or
    // additional field still fails.
    EXPECT_EQ(QJsonDocument::fromJson(sent.body).object(),
              (QJsonObject{{"appId", "vrell-native"}, {"mode", "bearer"}, {"codeChallenge", "challenge-text"}}));

    // This reply is complete and names the right attempt, so the foreign host of the sign-in page
    // is what gets it refused.
    server.route("POST", "/api/app-auth/start",
                 Reply::json(QJsonObject{{"id", attemptID},
                                         {"expiresAt", isoIn(600)},
                                         {"pollIntervalMs", 3000},
                                         {"signInUrl", "https://evil.example/app-sign-in?attempt=" + attemptID}}));
    EXPECT_EQ(failureOf(client.startBrowserSignIn("c")).message(), AuthTexts::secureSignInFailed());

    // The polling interval and the page address are absent here, which counts as an incomplete
    // reply rather than an insecure one.
    server.route("POST", "/api/app-auth/start", Reply::json(QJsonObject{{"id", attemptID}, {"expiresAt", isoIn(600)}}));
    EXPECT_EQ(failureOf(client.startBrowserSignIn("c")).message(), AuthTexts::incompleteResponse());
}

TEST_F(AuthAPIClientTest, ExchangeBounds)
{
    const QString longest(AuthAPIClient::maximumTokenLength, QLatin1Char('t'));
    struct Case {
        const char *what;
        QJsonObject reply;
        std::optional<QString> token; // nullopt: a failure is expected
        QString failure;
    };
    // A token is ignored while the status is pending; the caller gets no session and no failure,
    // and can ask again.
    QJsonObject pendingWithToken{{"status", "pending"}, {"token", "t"}};
    QJsonObject capital = completeExchange("t");
    capital["status"] = "Complete";
    QJsonObject withoutFraction = completeExchange("t");
    QJsonObject withFraction = completeExchange("t");
    withFraction["expiresAt"] = isoIn(3600, true);
    QJsonObject past = completeExchange("t");
    past["expiresAt"] = isoIn(-1);
    QJsonObject dateOnly = completeExchange("t");
    // Two days ahead, so the date lies in the future and the refusal comes from the missing time
    // of day, not from expiry.
    dateOnly["expiresAt"] = clock.now().addDays(2).date().toString(Qt::ISODate);
    QJsonObject unverified = completeExchange("t");
    unverified["user"] = QJsonObject{{"id", "u"}, {"name", ""}, {"email", "e@x"}, {"emailVerified", false}};
    QJsonObject wrongType = completeExchange("t");
    // A field that is missing or has the wrong type makes the reply incomplete, whereas a field of
    // the right type with an unacceptable value makes the sign-in invalid. The number 5 falls
    // under the first rule, an empty token under the second.
    wrongType["token"] = 5;
    const QList<Case> cases{
        {"pending with a token", pendingWithToken, QString(), {}},
        {"longest token", completeExchange(longest), longest, {}},
        {"token one too long", completeExchange(longest + "t"), std::nullopt, AuthTexts::invalidSignIn()},
        {"inner space", completeExchange("to ken"), std::nullopt, AuthTexts::invalidSignIn()},
        {"line break", completeExchange("token\n"), std::nullopt, AuthTexts::invalidSignIn()},
        {"empty token", completeExchange(""), std::nullopt, AuthTexts::invalidSignIn()},
        {"capital status", capital, std::nullopt, AuthTexts::invalidSignIn()},
        {"expiry without fraction", withoutFraction, QString("t"), {}},
        {"expiry with fraction", withFraction, QString("t"), {}},
        {"expired", past, std::nullopt, AuthTexts::invalidSignIn()},
        {"date only", dateOnly, std::nullopt, AuthTexts::invalidSignIn()},
        {"unverified user", unverified, std::nullopt, AuthTexts::invalidSignIn()},
        {"token of another type", wrongType, std::nullopt, AuthTexts::incompleteResponse()},
        {"no status", QJsonObject{{"token", "t"}}, std::nullopt, AuthTexts::incompleteResponse()},
    };
    for (const Case &c : cases) {
        routeExchange(c.reply);
        if (c.token) {
            const auto session = runBlocking(client.exchangeBrowserSignIn(attemptID, "v"));
            // An expected token that is present but empty stands for the pending row: the call
            // succeeds and returns no session.
            if (c.token->isEmpty()) {
                EXPECT_FALSE(session) << c.what;
            } else {
                ASSERT_TRUE(session) << c.what;
                EXPECT_EQ(session->token, *c.token) << c.what;
                EXPECT_EQ(session->user.id, "user-1") << c.what;
            }
        } else {
            EXPECT_EQ(failureOf(client.exchangeBrowserSignIn(attemptID, "v")).message(), c.failure) << c.what;
        }
    }
    // The log starts with the request of the first case. The attempt's identifier travels in the
    // path, so the body carries the verifier alone.
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().at(0).body).object(), (QJsonObject{{"codeVerifier", "v"}}));
}

TEST_F(AuthAPIClientTest, ExchangeIdentifierIsCheckedBeforeAnyRequest)
{
    // The three identifiers are cut to 42 characters, end in a plus sign after those 42, or have
    // one character too many. Since the identifier becomes part of the request path, it is refused
    // before anything is sent, and the empty request log proves it.
    for (const QString &id : {attemptID.left(42), attemptID.left(42) + "+", attemptID + "x"})
        EXPECT_EQ(failureOf(client.exchangeBrowserSignIn(id, "v")).message(), AuthTexts::newSignInRequest());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AuthAPIClientTest, SessionCheckReadsTheUserAndRotatedToken)
{
    struct Case {
        QByteArray header;
        std::optional<QString> rotated;
    };
    // Spaces and tabs around the token are trimmed. A header with nothing left after that means no
    // rotation, not an empty token that would replace the working one.
    for (const Case &c :
         QList<Case>{{"  fresh-token \t", QString("fresh-token")}, {"   ", std::nullopt}, {"", std::nullopt}}) {
        Reply reply = Reply::json(QJsonObject{{"user", userJson()}});
        reply.headers.append({QByteArray("Set-Auth-Token"), c.header});
        server.route("GET", "/api/me", reply);
        const AuthIdentity identity = runBlocking(client.me("secret"));
        EXPECT_EQ(identity.user, AuthUser::fromJson(userJson()));
        EXPECT_EQ(identity.rotatedToken, c.rotated) << c.header.toStdString();
    }
    EXPECT_EQ(server.requests().at(0).header("authorization"), "Bearer secret");

    // A line break cannot travel inside a real header value, so this response is built by hand and
    // given straight to the parser, which drops the whole token instead of cutting it.
    HttpResponse broken;
    broken.headers = {{"set-auth-token", "a\rb"}};
    EXPECT_EQ(AuthAPIClient::rotatedToken(broken), std::nullopt);
}

TEST_F(AuthAPIClientTest, SessionCheckRefusesInvalidOrIncompleteUsers)
{
    QJsonObject unverified = userJson();
    unverified["emailVerified"] = false;
    QJsonObject nullVerified = userJson();
    // Null is not the same as false: a user whose verification state is null is accepted, while an
    // explicit false ends the session.
    nullVerified["emailVerified"] = QJsonValue::Null;
    QJsonObject withoutName = userJson();
    withoutName.remove("name");

    server.route("GET", "/api/me", Reply::json(QJsonObject{{"user", unverified}}));
    const AuthFailure failure = failureOf(client.me("t"));
    EXPECT_EQ(failure.message(), AuthTexts::sessionExpired());
    EXPECT_TRUE(failure.invalidSession());

    server.route("GET", "/api/me", Reply::json(QJsonObject{{"user", nullVerified}}));
    EXPECT_TRUE(runBlocking(client.me("t")).user);

    // A user object that lacks a field is an incomplete reply, but a reply without a user, as in
    // the last case, means that the session is no longer valid.
    server.route("GET", "/api/me", Reply::json(QJsonObject{{"user", withoutName}}));
    EXPECT_EQ(failureOf(client.me("t")).message(), AuthTexts::incompleteResponse());

    server.route("GET", "/api/me", Reply::json(QJsonObject{}));
    EXPECT_TRUE(failureOf(client.me("t")).invalidSession());
}

TEST_F(AuthAPIClientTest, SignOutAcceptsAnEmptyNoContentReply)
{
    // Success here has no body at all, so the client must not insist on JSON in the reply, even
    // though it sends an empty object itself.
    server.route("POST", "/api/auth/sign-out", Reply::bytes({}, 204));
    runBlocking(client.signOut("secret"));
    const auto sent = server.requests().at(0);
    EXPECT_EQ(sent.header("authorization"), "Bearer secret");
    EXPECT_EQ(sent.body, "{}");

    // A failed sign-out is reported to the caller like other failures; a 500 without a known code
    // reads as an unavailable service.
    server.route("POST", "/api/auth/sign-out", Reply::json(QJsonObject{}, 500));
    EXPECT_EQ(failureOf(client.signOut("secret")).message(), AuthTexts::serviceUnavailable());
}
