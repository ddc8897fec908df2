/*
 * Checks that the gateway points the Hugging Face client at the application's own hub path through
 * HF_ENDPOINT, writing it once per process. The variable is process-wide state, so each test sets
 * or preserves it through a scoped environment before the first call.
 */
#include "ModelGateway.h"
#include "BuildSettings.h"
#include "ScopedEnvironment.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace vrell;
using vrell::testing::ScopedEnvironment;

// Each test case runs in its own process, so each sees a first call.

TEST(ModelGateway, ConfiguresTheEndpointOncePerProcess)
{
    ScopedEnvironment environment;
    environment.set("HF_ENDPOINT", "http://127.0.0.1:1/user-choice");
    ModelGateway::configure();
    EXPECT_EQ(qEnvironmentVariable("HF_ENDPOINT"), ModelGateway::endpoint()) << "a value given at launch is replaced";

    // A second value, different from both the launch value and the gateway's, shows whether the
    // later call wrote anything.
    environment.set("HF_ENDPOINT", "http://127.0.0.1:1/changed-later");
    ModelGateway::configure();
    EXPECT_EQ(qEnvironmentVariable("HF_ENDPOINT"), QStringLiteral("http://127.0.0.1:1/changed-later"))
        << "only the first call writes";
}

TEST(ModelGateway, EndpointIsTheApiOriginsHubPath)
{
    EXPECT_EQ(ModelGateway::endpoint(),
              QString::fromUtf8(BuildSettings::apiOrigin) + QStringLiteral("/api/local-models/hub"));
    // The path is appended with its own leading slash, so an origin ending in one would give a
    // double slash.
    EXPECT_FALSE(QString::fromUtf8(BuildSettings::apiOrigin).endsWith(QLatin1Char('/')));
}

TEST(ModelGateway, LeavesTheOfflineSwitchAlone)
{
    ScopedEnvironment environment;
    environment.preserve("HF_ENDPOINT");
    environment.set("HF_HUB_OFFLINE", "1");
    ModelGateway::configure();
    EXPECT_EQ(qgetenv("HF_HUB_OFFLINE"), QByteArray("1"));
}

TEST(ModelGateway, ConcurrentFirstCallsAllSeeItDone)
{
    ScopedEnvironment environment;
    environment.unset("HF_ENDPOINT");
    std::vector<std::thread> callers;
    std::atomic<int> sawEndpoint = 0;
    for (int index = 0; index < 8; ++index) {
        callers.emplace_back([&] {
            ModelGateway::configure();
            // Each thread looks right after its own call returns, so a caller let through before
            // the writing one had finished would be missing from the count.
            if (qEnvironmentVariable("HF_ENDPOINT") == ModelGateway::endpoint())
                ++sawEndpoint;
        });
    }
    for (auto &caller : callers)
        caller.join();
    EXPECT_EQ(sawEndpoint, 8);
}
