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

    HttpError::Kind failureOf(HttpRequest request, CancellationToken token = {})
    {
        try {
            runBlocking(client.send(std::move(request), token));
        } catch (const HttpError &error) {
            return error.kind();
        }
        ADD_FAILURE() << "the request succeeded";
        return HttpError::Kind::Network;
    }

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
    EXPECT_EQ(created.header("content-type"), "application/json");

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/api/thing?x=1");
    EXPECT_EQ(seen[0].header("authorization"), "Bearer t");
    EXPECT_EQ(seen[0].body, R"({"a":1})");

    const HttpResponse missing = runBlocking(client.send(request("/nowhere")));
    EXPECT_EQ(missing.status, 404) << "an error status is an answer, not a failure";
}

TEST_F(HttpClientTest, NeverFollowsRedirectsNorKeepsCookies)
{
    server.route("GET", "/start", Reply::redirect(server.baseUrl().resolved(QUrl("/elsewhere")).toEncoded()));
    server.route("GET", "/elsewhere", Reply::bytes("followed"));
    EXPECT_EQ(failureOf(request("/start")), HttpError::Kind::Redirect);

    Reply withCookie = Reply::bytes("hi");
    withCookie.headers.append({QByteArray("Set-Cookie"), QByteArray("session=abc; Path=/")});
    server.route("GET", "/cookie", withCookie);
    runBlocking(client.send(request("/cookie")));
    runBlocking(client.send(request("/cookie")));

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0].path(), "/start");
    EXPECT_TRUE(seen[2].header("Cookie").isEmpty());
}

TEST_F(HttpClientTest, CapsTheReplyBody)
{
    server.route("GET", "/big", Reply::bytes(QByteArray(4096, 'x')));
    HttpRequest capped = request("/big");
    capped.maxResponseBytes = 4095;
    EXPECT_EQ(failureOf(capped), HttpError::Kind::TooLarge);
    capped.maxResponseBytes = 4096;
    EXPECT_EQ(runBlocking(client.send(capped)).body.size(), 4096);
}

TEST_F(HttpClientTest, AStalledServerTimesOutAndCancellationEndsTheWait)
{
    server.route("GET", "/stall", Reply::stall());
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
    download.maxResponseBytes = payload.size();
    QByteArray collected;
    qint64 lastProgress = 0;
    const HttpResponse response = runBlocking(client.stream(
        download, [&](QByteArrayView chunk) { collected += chunk; },
        [&](qint64 bytes, qint64) { lastProgress = bytes; }));
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.body.isEmpty());
    EXPECT_EQ(collected, payload);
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
    server.route("GET", "/drop", Reply::dropMidway(QByteArray(100000, 'd'), 1000));
    EXPECT_EQ(failureOf(request("/drop")), HttpError::Kind::Network);
}
