/*
 * Drives HttpClient against a loopback server with scripted replies, and checks both the client's
 * result and the requests the server recorded. send() returns error statuses as ordinary
 * responses, while stream() turns them into an HttpError so that its sink receives file content
 * only. Redirects, oversized bodies, timeouts and dropped connections are failures told apart by
 * HttpError::Kind, and cancellation is a separate CancelledError.
 */
#include "HttpClient.h"
#include "LoopbackHttpServer.h"
#include "RunBlocking.h"

#include <QJsonObject>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vrell;
using vrell::testing::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;
using namespace std::chrono_literals;

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    HttpRequest request(const QString &path, std::chrono::milliseconds timeout = 5s) const
    {
        HttpRequest request;
        request.url = server.baseUrl().resolved(QUrl(path));
        request.timeout = timeout;
        return request;
    }

    // Sends a request that is expected to fail and gives back the kind of its HttpError. Other
    // exception types, such as CancelledError, are not turned into a kind here.
    HttpError::Kind failureOf(HttpRequest request, CancellationToken token = {})
    {
        try {
            runBlocking(client.send(std::move(request), token));
        } catch (const HttpError &error) {
            return error.kind();
        }
        ADD_FAILURE() << "the request succeeded";
        // ADD_FAILURE does not leave the function, so a value is still needed; the test is already
        // marked failed, even where Network is the expected kind.
        return HttpError::Kind::Network;
    }

    // GoogleTest builds a new fixture for each test, so routes, recorded requests and client state
    // do not carry over.
    LoopbackHttpServer server;
    HttpClient client;
};

} // namespace

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyAndReturnsAnyStatus)
{
    server.route("POST", "/api/thing", Reply::json(QJsonObject{{"ok", true}}, 201));
    HttpRequest post = request("/api/thing?x=1");
    post.method = "POST";
    post.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer t"}};
    post.body = R"({"a":1})";
    const HttpResponse created = runBlocking(client.send(post));
    EXPECT_EQ(created.status, 201);
    EXPECT_EQ(created.body, R"({"ok":true})");
    // The server's header name is asked for in lower case, as is the request's below, so lookup
    // must ignore case.
    EXPECT_EQ(created.header("content-type"), "application/json");

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/api/thing?x=1");
    EXPECT_EQ(seen[0].header("authorization"), "Bearer t");
    EXPECT_EQ(seen[0].body, R"({"a":1})");

    // No route is set for this path, and the server answers 404 by itself.
    const HttpResponse missing = runBlocking(client.send(request("/nowhere")));
    EXPECT_EQ(missing.status, 404) << "an error status is an answer, not a failure";
}

TEST_F(HttpClientTest, EveryErrorStatusIsAnAnswerWithItsBody)
{
    // Qt reports these through several error groups (400 and 418 as protocol
    // errors, 407 as a proxy error); each is still the server's answer.
    for (const int status : {400, 401, 403, 404, 405, 407, 409, 410, 418, 422, 429, 500, 501, 503, 599}) {
        const QByteArray body = QByteArray(R"({"code":"E)") + QByteArray::number(status) + R"("})";
        // Setting the same route again replaces the reply, so each pass sees its own status.
        server.route("GET", "/refused", Reply::bytes(body, status, "application/json"));
        try {
            const HttpResponse answer = runBlocking(client.send(request("/refused")));
            EXPECT_EQ(answer.status, status);
            EXPECT_EQ(answer.body, body) << status;
        } catch (const HttpError &error) {
            ADD_FAILURE() << status << " became a failure: " << error.what();
        }

        // The same reply is refused when streamed: the status arrives in the error, and the sink
        // must stay untouched.
        bool wrote = false;
        try {
            runBlocking(client.stream(request("/refused"), [&](QByteArrayView) { wrote = true; }, {}));
            ADD_FAILURE() << status << " was streamed";
        } catch (const HttpError &error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::Status) << status;
            EXPECT_EQ(error.status(), status);
        }
        EXPECT_FALSE(wrote) << status;
    }
}

TEST_F(HttpClientTest, ARefusedRedirectKeepsItsBodyWithinTheCap)
{
    Reply redirect = Reply::redirect(server.baseUrl().resolved(QUrl("/elsewhere")).toEncoded());
    // The body is 17 bytes long, which fits the cap of 1024 used first and not the cap of 4 used
    // second.
    redirect.body = R"({"code":"BANNED"})";
    server.route("GET", "/moved", redirect);
    // Returns the whole error, not just its kind, because the status and the body are checked too.
    const auto refusal = [&](qint64 cap) {
        HttpRequest moved = request("/moved");
        moved.maxResponseBytes = cap;
        try {
            runBlocking(client.send(moved));
        } catch (const HttpError &error) {
            return error;
        }
        ADD_FAILURE() << "the redirect was accepted";
        return HttpError(HttpError::Kind::Network, {});
    };
    const HttpError withinCap = refusal(1024);
    EXPECT_EQ(withinCap.kind(), HttpError::Kind::Redirect);
    EXPECT_EQ(withinCap.status(), 302);
    EXPECT_EQ(withinCap.body(), redirect.body);
    // Past the cap the body is dropped whole, not cut to 4 bytes, and the kind stays Redirect
    // instead of becoming TooLarge.
    const HttpError pastCap = refusal(4);
    EXPECT_EQ(pastCap.kind(), HttpError::Kind::Redirect);
    EXPECT_TRUE(pastCap.body().isEmpty());
}

TEST_F(HttpClientTest, NeverFollowsRedirectsNorKeepsCookies)
{
    server.route("GET", "/start", Reply::redirect(server.baseUrl().resolved(QUrl("/elsewhere")).toEncoded()));
    // The redirect's target exists, so a client that followed it would succeed and fail the check
    // below.
    server.route("GET", "/elsewhere", Reply::bytes("followed"));
    EXPECT_EQ(failureOf(request("/start")), HttpError::Kind::Redirect);

    Reply withCookie = Reply::bytes("hi");
    withCookie.headers.append({QByteArray("Set-Cookie"), QByteArray("session=abc; Path=/")});
    server.route("GET", "/cookie", withCookie);
    runBlocking(client.send(request("/cookie")));
    // The first reply sets a cookie; this second request would send it back if the client kept
    // cookies.
    runBlocking(client.send(request("/cookie")));

    const auto seen = server.requests();
    // One request for /start and two for /cookie; a followed redirect would make it four.
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0].path(), "/start");
    EXPECT_TRUE(seen[2].header("Cookie").isEmpty());
}

TEST_F(HttpClientTest, CapsTheReplyBody)
{
    server.route("GET", "/big", Reply::bytes(QByteArray(4096, 'x')));
    HttpRequest capped = request("/big");
    // One byte below the body's size is refused, and a cap equal to the size is accepted: the
    // limit is inclusive.
    capped.maxResponseBytes = 4095;
    EXPECT_EQ(failureOf(capped), HttpError::Kind::TooLarge);
    capped.maxResponseBytes = 4096;
    EXPECT_EQ(runBlocking(client.send(capped)).body.size(), 4096);
}

TEST_F(HttpClientTest, AStalledServerTimesOutAndCancellationEndsTheWait)
{
    server.route("GET", "/stall", Reply::stall());
    // The short timeout ends this wait. The next request keeps the default of 5 s, so the token,
    // cancelled after 50 ms, ends it first.
    EXPECT_EQ(failureOf(request("/stall", 300ms)), HttpError::Kind::Timeout);

    CancellationToken token;
    QTimer::singleShot(50ms, [token] { token.cancel(); });
    EXPECT_THROW(runBlocking(client.send(request("/stall"), token)), CancelledError);
    server.releaseStalled();
}

TEST_F(HttpClientTest, StreamingDeliversChunksAndRefusesErrorStatuses)
{
    const QByteArray payload(300000, 'p');
    server.route("GET", "/file", Reply::bytes(payload));
    HttpRequest download = request("/file");
    // The cap applies to streams as well, and the payload exactly fills it.
    download.maxResponseBytes = payload.size();
    QByteArray collected;
    qint64 lastProgress = 0;
    const HttpResponse response = runBlocking(client.stream(
        download, [&](QByteArrayView chunk) { collected += chunk; },
        [&](qint64 bytes, qint64) { lastProgress = bytes; }));
    EXPECT_EQ(response.status, 200);
    // The content went to the sink, so the response carries no second copy of it.
    EXPECT_TRUE(response.body.isEmpty());
    EXPECT_EQ(collected, payload);
    // Progress counts the bytes received so far, so its last report equals the full size.
    EXPECT_EQ(lastProgress, payload.size());

    bool wrote = false;
    try {
        runBlocking(client.stream(request("/absent"), [&](QByteArrayView) { wrote = true; }, {}));
        ADD_FAILURE();
    } catch (const HttpError &error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::Status);
        EXPECT_EQ(error.status(), 404);
    }
    EXPECT_FALSE(wrote) << "an error page never reaches the sink";
}

TEST_F(HttpClientTest, ADroppedConnectionIsANetworkFailure)
{
    // A body that breaks off must not pass for a complete, shorter reply.
    server.route("GET", "/drop", Reply::dropMidway(QByteArray(100000, 'd'), 1000));
    EXPECT_EQ(failureOf(request("/drop")), HttpError::Kind::Network);
}
