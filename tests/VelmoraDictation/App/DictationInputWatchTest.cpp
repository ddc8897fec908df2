// The session input watch on a private X11 display: what the user does
// elsewhere is reported, our own synthetic keys are recognised.
#include "Clock.h"
#include "Hotkey/Hotkey.h"
#include "Platform/Linux/X11InputWatch.h"
#include "Platform/Linux/X11KeyEventPoster.h"
#include "Platform/Linux/X11Workspace.h"
#include "Platform/SyntheticEventLedger.h"
#include "WaitForEvent.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace vrell {
namespace {

using namespace std::chrono_literals;

class DictationInputWatch : public ::testing::Test {
public:
    void SetUp() override
    {
        watch.start([this](const WatchedInput &input) { seen.append(input); });
    }

    bool waitFor(qsizetype count)
    {
        return vrell::testing::waitWithin([&] { return seen.size() >= count; });
    }

    SystemClock clock;
    SyntheticEventLedger ledger;
    X11Workspace workspace;
    X11KeyEventPoster poster{ledger, clock};
    X11InputWatch watch{ledger, clock, workspace};
    QList<WatchedInput> seen;
};

TEST_F(DictationInputWatch, ReportsKeysWithTheirModifiersAndClicks)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+space")}), 0);
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")}), 0);
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(seen[0].kind, WatchedInput::Kind::KeyDown);
    EXPECT_EQ(seen[0].keyCode, KeyCode::Space);
    EXPECT_EQ(seen[0].flags, ModifierFlag::Control);
    EXPECT_FALSE(seen[0].isOwnSynthetic);
    EXPECT_EQ(seen[1].kind, WatchedInput::Kind::MouseDown);
    EXPECT_FALSE(seen[1].isOnOwnPanel);
}

TEST_F(DictationInputWatch, RecognisesOurOwnKeysAndStopsWhenTold)
{
    ASSERT_TRUE(poster.postKeystroke(KeyCode::V, ModifierFlag::Control));
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(seen[0].keyCode, KeyCode::V);
    EXPECT_TRUE(seen[0].isOwnSynthetic);

    watch.stop();
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("a")}), 0);
    // Nothing arrives that could be waited for: give a stray event time to show up.
    QTest::qWait(300);
    EXPECT_EQ(seen.size(), 1);
}

TEST(DictationSyntheticLedger, PostedKeysStayKnownToWatchersAfterTheListenerConsumedThem)
{
    SyntheticEventLedger ledger;
    const auto start = std::chrono::steady_clock::now();
    ledger.expect(55, true, start);
    EXPECT_TRUE(ledger.consume(55, true, start));
    EXPECT_TRUE(ledger.wasPosted(55, true, start));
    EXPECT_FALSE(ledger.wasPosted(55, false, start));
    EXPECT_FALSE(ledger.consume(55, true, start));
    EXPECT_FALSE(ledger.wasPosted(55, true, start + SyntheticEventLedger::lifetime + 1ms));
}

} // namespace
} // namespace vrell
