/*
 * Drives the update controller through its checks with a clock moved by hand and a feed whose
 * answer the test chooses, so hours pass at once and no network is used. Each controller is built
 * on the fixture's defaults, clock and feed. A check fetches a release, compares it with version
 * 1.0.0 on system 14.0.0, and leaves a pending notice, an available release and stored dates,
 * which the tests read back. Since the dates live in the defaults, they also bind a controller
 * made later in the same test.
 */
#include "Support/UpdateController.h"
#include "AsyncEvent.h"
#include "ManualClock.h"
#include "RunBlocking.h"
#include "StateDirectoryTest.h"
#include "Support/DefaultsDomains.h"

#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>

using namespace vrell;
using namespace std::chrono_literals;
using Notice = UpdateController::Notice;

namespace {

// The default minimum equals the system version the controllers are given, so a release is
// compatible unless a test says otherwise. The address follows from the version, so two calls with
// the same arguments give equal releases.
Updater::Release release(const QString &version, const QString &minimum = QStringLiteral("14.0"))
{
    return {1, version, minimum,
            QUrl(QStringLiteral("https://www.velmora.example/downloads/velmora-vrell-") + version)};
}

// The feed as the controller sees it: a scripted answer, optionally held
// back until the test lets it through.
class ScriptedFeed {
public:
    // Empty means that the fetch fails. It is read when a fetch finishes, so a test can change it
    // after the controller is made.
    std::optional<Updater::Release> answer;
    int fetches = 0;
    // When present, a fetch waits here until the test sets the event, which keeps a check in
    // flight for as long as needed.
    std::optional<AsyncEvent> hold;

    UpdateController::Fetch fetch()
    {
        // The function refers to this object, so the feed has to outlive the controllers that were
        // given it.
        return [this] { return run(); };
    }

private:
    QCoro::Task<Updater::Release> run()
    {
        // Counted before the wait and before a possible failure, so held and failed fetches count
        // as well.
        ++fetches;
        if (hold)
            co_await hold->future();
        if (!answer)
            throw Updater::FeedError(Updater::FeedError::Kind::InvalidResponse);
        // A copy: QCoro moves from what co_return names.
        co_return Updater::Release(*answer);
    }
};

class UpdateControllerTest : public vrell::testing::StateDirectoryTest {
protected:
    void SetUp() override
    {
        StateDirectoryTest::SetUp();
        defaults = DefaultsDomains::openSuite(defaultsSuite());
    }

    std::unique_ptr<UpdateController> makeController()
    {
        return std::make_unique<UpdateController>(*defaults, QStringLiteral("1.0.0"), Updater::SystemVersion{14, 0, 0},
                                                  clock, feed.fetch());
    }

    // Returns once the check has ended. Tests that need a check still under way call the
    // controller directly and keep the task.
    void check(UpdateController &controller, bool manually) { runBlocking(controller.check(manually)); }

    // A missing key gives an invalid date, which cannot equal the valid ones the tests expect.
    QDateTime storedDate(const QString &key) const { return defaults->value(key).toDateTime(); }

    vrell::testing::ManualClock clock;
    ScriptedFeed feed;
    std::unique_ptr<QSettings> defaults;
};

} // namespace

TEST_F(UpdateControllerTest, SpacesAutomaticChecksSixHoursAfterASuccess)
{
    feed.answer = release("1.0.0");
    auto controller = makeController();
    const QDateTime start = clock.now();

    check(*controller, false);
    EXPECT_EQ(feed.fetches, 1);
    EXPECT_EQ(storedDate(UpdateController::nextCheckKey), start.addSecs(21600));

    // One minute is well inside the six hours, so the second automatic check ends without a fetch.
    clock.advance(60s);
    check(*controller, false);
    EXPECT_EQ(feed.fetches, 1);

    // Together with the 60 seconds before, this makes 21601, one second past the stored date.
    clock.advance(std::chrono::seconds(21601 - 60));
    check(*controller, false);
    EXPECT_EQ(feed.fetches, 2);
}

TEST_F(UpdateControllerTest, IgnoresANextCheckDateTooFarAhead)
{
    // Taken at its word, this date would silence automatic checks for a month. It is passed over,
    // and the check replaces it with the usual six hours.
    defaults->setValue(UpdateController::nextCheckKey, clock.now().addDays(30));
    feed.answer = release("1.0.0");
    auto controller = makeController();

    check(*controller, false);
    EXPECT_EQ(feed.fetches, 1);
    EXPECT_EQ(storedDate(UpdateController::nextCheckKey), clock.now().addSecs(21600));
}

TEST_F(UpdateControllerTest, AFailedAutomaticCheckChangesNothingVisibleAndRetriesAfterFifteenMinutes)
{
    feed.answer = release("2.0.0");
    auto controller = makeController();
    check(*controller, false);
    ASSERT_EQ(controller->pendingNotice(), Notice::available(release("2.0.0")));

    clock.advance(std::chrono::seconds(21601));
    const QDateTime failedStart = clock.now();
    // Without an answer the feed throws, so from here on the checks fail.
    feed.answer.reset();
    check(*controller, false);

    EXPECT_EQ(feed.fetches, 2);
    EXPECT_EQ(controller->pendingNotice(), Notice::available(release("2.0.0")));
    EXPECT_EQ(controller->availableRelease(), release("2.0.0"));
    EXPECT_FALSE(controller->isChecking());
    // A failure is retried after 900 seconds and not after the 21600 of a success.
    EXPECT_EQ(storedDate(UpdateController::nextCheckKey), failedStart.addSecs(900));

    // 899 seconds are too few, and one more makes the check due: it runs at the stored date
    // itself, not only after it.
    clock.advance(899s);
    check(*controller, false);
    EXPECT_EQ(feed.fetches, 2);
    clock.advance(1s);
    check(*controller, false);
    EXPECT_EQ(feed.fetches, 3);
}

TEST_F(UpdateControllerTest, AManualRequestDuringAnAutomaticCheckUpgradesItsResult)
{
    feed.answer = release("1.0.0");
    feed.hold.emplace();
    auto controller = makeController();

    // The check starts at the call and stops at the feed's hold, so it is under way before
    // anything waits for it.
    auto automatic = controller->check(false);
    EXPECT_TRUE(controller->isChecking());
    // The hold is still closed here, so this returns only because a manual request does not wait
    // for the running fetch. It marks that check as manual, and the single fetch then answers with
    // an up-to-date notice.
    runBlocking(controller->check(true));
    feed.hold->set();
    runBlocking(automatic);

    EXPECT_EQ(feed.fetches, 1);
    EXPECT_EQ(controller->pendingNotice(), Notice::upToDate());
    EXPECT_EQ(controller->availableRelease(), std::nullopt);
    EXPECT_FALSE(controller->isChecking());
}

TEST_F(UpdateControllerTest, ManualChecksAnswerEveryOutcome)
{
    const struct {
        const char *name;
        std::optional<Updater::Release> answer;
        Notice notice;
        std::optional<Updater::Release> available;
    } cases[] = {
        {"newer and compatible", release("2.0.0"), Notice::available(release("2.0.0")), release("2.0.0")},
        {"newer but needs a newer system", release("2.0.0", "99.0"),
         Notice::requiresNewerSystem(release("2.0.0", "99.0")), std::nullopt},
        {"the running version", release("1.0.0"), Notice::upToDate(), std::nullopt},
        {"older", release("0.9.0"), Notice::upToDate(), std::nullopt},
        {"the fetch fails", std::nullopt, Notice::failed(), std::nullopt},
    };
    // The rounds share the defaults and the clock stands still, so a manual check must run even
    // though an earlier round has stored a next date still ahead.
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        feed.answer = testCase.answer;
        auto controller = makeController();
        check(*controller, true);
        EXPECT_EQ(controller->pendingNotice(), testCase.notice);
        EXPECT_EQ(controller->availableRelease(), testCase.available);
    }
}

TEST_F(UpdateControllerTest, AnAutomaticCheckAnnouncesOnlyWhatThisSystemCanRun)
{
    // The same release that gives a manual check its notice about a newer system leaves an
    // automatic one silent.
    feed.answer = release("2.0.0", "99.0");
    auto controller = makeController();
    check(*controller, false);
    EXPECT_EQ(controller->pendingNotice(), std::nullopt);
    EXPECT_EQ(controller->availableRelease(), std::nullopt);
}

TEST_F(UpdateControllerTest, ATakenAnnouncementWaitsADayUnlessAnotherVersionAppears)
{
    feed.answer = release("2.0.0");
    auto controller = makeController();
    check(*controller, false);
    // Taking the notice clears it and records the version and a date one day on, 86400 seconds,
    // before which that version is not announced again.
    EXPECT_EQ(controller->takePendingNotice(), Notice::available(release("2.0.0")));
    EXPECT_EQ(controller->pendingNotice(), std::nullopt);
    EXPECT_EQ(defaults->value(UpdateController::remindedVersionKey).toString(), "2.0.0");
    EXPECT_EQ(storedDate(UpdateController::remindAfterKey), clock.now().addSecs(86400));

    // The next check is due but the day is not over: the release stays available without a new
    // notice.
    clock.advance(std::chrono::seconds(21601));
    check(*controller, false);
    EXPECT_EQ(controller->pendingNotice(), std::nullopt);
    EXPECT_EQ(controller->availableRelease(), release("2.0.0"));

    // The reminder is tied to a version, so 2.1.0 is announced at once. Taking it starts a new day
    // for that version.
    feed.answer = release("2.1.0");
    clock.advance(std::chrono::seconds(21601));
    check(*controller, false);
    EXPECT_EQ(controller->takePendingNotice(), Notice::available(release("2.1.0")));

    clock.advance(std::chrono::seconds(86400));
    check(*controller, false);
    EXPECT_EQ(controller->pendingNotice(), Notice::available(release("2.1.0")));
}

TEST_F(UpdateControllerTest, SwitchingAutomaticChecksOffDropsOnlyAnAutomaticNotice)
{
    feed.answer = release("2.0.0");
    auto controller = makeController();
    check(*controller, false);
    ASSERT_TRUE(controller->pendingNotice());

    controller->setAutomaticallyChecks(false);
    EXPECT_EQ(controller->pendingNotice(), std::nullopt);
    EXPECT_EQ(defaults->value(UpdateController::automaticallyChecksKey), QVariant(false));

    // A check is overdue by now, but with automatic checks off it does not fetch.
    clock.advance(std::chrono::seconds(21601));
    check(*controller, false);
    EXPECT_EQ(feed.fetches, 1);

    check(*controller, true);
    EXPECT_EQ(feed.fetches, 2);
    // The waiting notice comes from a manual check this time, so switching off leaves it in place.
    controller->setAutomaticallyChecks(false);
    EXPECT_EQ(controller->pendingNotice(), Notice::available(release("2.0.0")));

    // A second controller on the same defaults finds the choice, which shows that it was stored.
    EXPECT_FALSE(makeController()->automaticallyChecks());
}

TEST_F(UpdateControllerTest, AManualNoticeStaysManualUntilTaken)
{
    feed.answer = release("1.0.0");
    auto controller = makeController();
    check(*controller, true);
    ASSERT_EQ(controller->pendingNotice(), Notice::upToDate());

    // A later automatic result still answers in full while the manual notice waits.
    defaults->remove(UpdateController::nextCheckKey);
    feed.answer = release("2.0.0", "99.0");
    check(*controller, false);
    // An automatic check alone would say nothing about this release, as it needs a newer system.
    // It speaks here because the earlier manual notice has not been taken.
    EXPECT_EQ(controller->pendingNotice(), Notice::requiresNewerSystem(release("2.0.0", "99.0")));

    EXPECT_EQ(controller->takePendingNotice(), Notice::requiresNewerSystem(release("2.0.0", "99.0")));
    EXPECT_FALSE(defaults->contains(UpdateController::remindedVersionKey));
}

TEST_F(UpdateControllerTest, MistypedDefaultsCountAsAbsent)
{
    // Both values are text where a Boolean and a date belong. They count as missing, so checks
    // stay on and one is due at once.
    defaults->setValue(UpdateController::automaticallyChecksKey, QStringLiteral("no"));
    defaults->setValue(UpdateController::nextCheckKey, QStringLiteral("tomorrow"));
    feed.answer = release("2.0.0");
    auto controller = makeController();
    EXPECT_TRUE(controller->automaticallyChecks());

    check(*controller, false);
    EXPECT_EQ(feed.fetches, 1);
    EXPECT_EQ(controller->pendingNotice(), Notice::available(release("2.0.0")));
}

TEST_F(UpdateControllerTest, ACancelledCheckLeavesNoNoticeAndKeepsTheRetryDate)
{
    feed.answer = release("2.0.0");
    feed.hold.emplace();
    auto controller = makeController();
    CancellationToken token;

    auto running = controller->check(true, token);
    // Cancelled while the fetch is held. The feed then delivers a newer release all the same, and
    // the controller has to discard it.
    token.cancel();
    feed.hold->set();
    runBlocking(running);

    EXPECT_EQ(controller->pendingNotice(), std::nullopt);
    EXPECT_EQ(controller->availableRelease(), std::nullopt);
    EXPECT_FALSE(controller->isChecking());
    // The clock has not moved, so this is the start plus fifteen minutes: a cancelled check earns
    // no six-hour pause.
    EXPECT_EQ(storedDate(UpdateController::nextCheckKey), clock.now().addSecs(900));
}
