/*
 * Checks when the shell starts and stops a companion bridge and what it passes to it. The fake is
 * set on the fixture before launch, records the providers from start() and lets the test call them
 * later, when the account is installed.
 */
#include "ShellFixture.h"

#include "DiagnosticsRecorder.h"

#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

// Test double of the companion bridge: keeps what the shell hands it.
class FakeCompanionBridge final : public CompanionBridge {
public:
    bool start(std::function<AccountDictation &()> dictationProvider,
               std::function<std::optional<QString>()> accountProvider, DiagnosticsRecorder &recorder) override
    {
        // Counted before the result is returned, so a failed start counts too.
        ++starts;
        dictation = std::move(dictationProvider);
        accountID = std::move(accountProvider);
        diagnostics = &recorder;
        return succeeds;
    }
    void stop() override { ++stops; }

    bool succeeds = true;
    int starts = 0;
    int stops = 0;
    std::function<AccountDictation &()> dictation;
    std::function<std::optional<QString>()> accountID;
    DiagnosticsRecorder *diagnostics = nullptr;
};

using CompanionBridgeShell = ShellFixture;

TEST_F(CompanionBridgeShell, StartsOnceAtLaunchOverTheCurrentAccountAndStopsBeforeTheShellGoes)
{
    FakeCompanionBridge bridge;
    companionBridge = &bridge;
    saveSession(QStringLiteral("user-7"));
    completeOnboarding(QStringLiteral("user-7"));
    AppDelegate &app = launch();
    EXPECT_EQ(bridge.starts, 1);
    ASSERT_TRUE(bridge.dictation && bridge.accountID && bridge.diagnostics);
    ASSERT_TRUE(settle([&] { return installed(QStringLiteral("user-7")); }));
    // The provider was handed over at launch but is called only now, so it has to look up the
    // account at each call.
    EXPECT_EQ(bridge.accountID(), QStringLiteral("user-7"));
    EXPECT_EQ(&bridge.dictation(), &app.controller());
    EXPECT_EQ(bridge.stops, 0);

    // The bridge is local to the test while the delegate belongs to the fixture, so the delegate
    // has to go first.
    delegate.reset();
    EXPECT_EQ(bridge.stops, 1);
}

TEST_F(CompanionBridgeShell, ABridgeThatCannotStartIsLeftAlone)
{
    FakeCompanionBridge bridge;
    bridge.succeeds = false;
    companionBridge = &bridge;
    launch();
    EXPECT_EQ(bridge.starts, 1);
    EXPECT_EQ(bridge.accountID(), std::nullopt);
    delegate.reset();
    // A start that returned false is not matched by a stop.
    EXPECT_EQ(bridge.stops, 0);
}

} // namespace
} // namespace vrell::testing
