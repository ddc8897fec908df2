/*
 * Tests when UpdateSchedule checks for a release and when it shows the resulting notice. A check
 * fetches `release` and may leave a notice pending; after a short delay the schedule asks
 * pauseForPrompt for leave, shows the alert and then resumes dictation. Two kinds of time are at
 * work: the manual clock decides whether a check is due, while the interval and the prompt delay
 * run in real time. Tests therefore wait with settle() for something to happen and with idle() to
 * show that nothing does.
 */
#include "App/UpdateSchedule.h"

#include "FakeUpdateAlerts.h"
#include "ManualClock.h"
#include "RunBlocking.h"
#include "WaitForEvent.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace vrell::testing {
namespace {

using namespace std::chrono_literals;

// `interval` and `executablePath` are handed over when the schedule is built, so a test sets them
// before makeSchedule(). The release and the flags are read through `this` on each call and can
// change later.
class UpdateScheduleTest : public ::testing::Test {
protected:
    UpdateSchedule &makeSchedule()
    {
        schedule = std::make_unique<UpdateSchedule>(UpdateScheduleServices{
            .defaults = defaults,
            .clock = clock,
            .fetch = [this]() -> QCoro::Task<Updater::Release> {
                ++fetches;
                Updater::Release copy = release;
                co_return copy;
            },
            .alerts = alerts,
            .pauseForPrompt = [this]() -> std::function<void()> {
                ++pauses;
                if (pauseRefused)
                    return {};
                return [this] { ++resumes; };
            },
            .isQuitting = [this] { return quitting; },
            .quit = [this] { ++quits; },
            .openURL =
                [this](const QUrl &url) {
                    openedURLs.append(url);
                    return true;
                },
            .relaunch =
                [this] {
                    ++relaunches;
                    return relaunchStarts;
                },
            .executablePath = executablePath,
            .promptDelay = 20ms,
            .interval = interval,
        });
        return *schedule;
    }

    // Waits for the first check to end, not just for its fetch, so that a check requested next
    // does not meet one still running. It uses EXPECT because ASSERT cannot stand in a function
    // that returns a value.
    UpdateSchedule &started()
    {
        makeSchedule().start();
        EXPECT_TRUE(settle([&] { return fetches == 1 && !schedule->updates().isChecking(); }));
        return *schedule;
    }

    static bool settle(const std::function<bool()> &condition) { return vrell::testing::waitWithin(condition, 5000); }
    // Long enough for a notice offered now to have shown.
    static void idle() { QTest::qWait(150); }

    QTemporaryDir directory;
    QSettings defaults{directory.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    ManualClock clock;
    FakeUpdateAlerts alerts;
    // Version 0.0.0 is never newer than the running one; tests that want an offer set 999.0.0.
    Updater::Release release{1, QStringLiteral("0.0.0"), QStringLiteral("1.0"),
                             QUrl(QStringLiteral("https://example.com/download"))};
    bool pauseRefused = false;
    bool quitting = false;
    bool relaunchStarts = true;
    QString executablePath;
    // Too long to elapse in a test that does not shorten it, so no repeated check disturbs the
    // counts.
    std::chrono::milliseconds interval = 1min;
    int fetches = 0;
    int pauses = 0;
    int resumes = 0;
    int quits = 0;
    int relaunches = 0;
    QList<QUrl> openedURLs;
    // Declared last and so destroyed first, while the members its callbacks use still exist.
    std::unique_ptr<UpdateSchedule> schedule;
};

TEST_F(UpdateScheduleTest, StartChecksAtOnceAndOffersANewerRelease)
{
    release.version = QStringLiteral("999.0.0");
    started();
    ASSERT_TRUE(settle([&] { return alerts.shown.size() == 1; }));
    EXPECT_EQ(alerts.shown.first().message, QStringLiteral("Velmora Vrell 999.0.0 is available"));
    EXPECT_EQ(openedURLs, QList<QUrl>{release.downloadURL});
    EXPECT_EQ(pauses, 1);
    // Each granted pause has to be paired with one resume, or dictation would stay paused after
    // the alert.
    EXPECT_EQ(resumes, 1);
    EXPECT_FALSE(schedule->isPresenting());
}

TEST_F(UpdateScheduleTest, AnAutomaticCheckThatFindsNothingNewShowsNothing)
{
    started();
    idle();
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_EQ(pauses, 0);
}

// The interval only asks whether a check is due. With the clock standing still, several 30 ms
// rounds pass and the count stays at one; one second past the spacing, the next round fetches.
TEST_F(UpdateScheduleTest, ChecksAgainOnTheIntervalOnceACheckIsDue)
{
    interval = 30ms;
    started();
    idle();
    EXPECT_EQ(fetches, 1);
    clock.advance(std::chrono::seconds(UpdateController::spacingSeconds + 1));
    ASSERT_TRUE(settle([&] { return fetches == 2; }));
}

TEST_F(UpdateScheduleTest, ACheckOnRequestEndsInANoticeEvenWhenUpToDate)
{
    started().checkOnRequest();
    ASSERT_TRUE(settle([&] { return alerts.shown.size() == 1; }));
    EXPECT_EQ(alerts.shown.first().message, QStringLiteral("Velmora Vrell is up to date"));
}

// A refused pause is an empty function. The notice then stays pending for a later offerNotice(),
// and only the second, granted pause is resumed.
TEST_F(UpdateScheduleTest, ANoticeWaitsWhileTheDictationCannotPauseForIt)
{
    pauseRefused = true;
    started().checkOnRequest();
    ASSERT_TRUE(settle([&] { return pauses == 1; }));
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_TRUE(schedule->updates().pendingNotice());

    pauseRefused = false;
    schedule->offerNotice();
    ASSERT_TRUE(settle([&] { return alerts.shown.size() == 1; }));
    EXPECT_EQ(resumes, 1);
}

TEST_F(UpdateScheduleTest, NoNoticeWhileQuitting)
{
    quitting = true;
    started().checkOnRequest();
    idle();
    EXPECT_TRUE(alerts.shown.isEmpty());
    // Quitting is looked at before the pause, so dictation is not even asked.
    EXPECT_EQ(pauses, 0);
}

TEST_F(UpdateScheduleTest, StopEndsTheIntervalAndDropsTheOfferedNotice)
{
    interval = 30ms;
    started().checkOnRequest();
    ASSERT_EQ(fetches, 2);
    ASSERT_TRUE(schedule->updates().pendingNotice());
    // No events run between the request and this call, so the notice is still inside its delay
    // when stop() comes.
    schedule->stop();
    // Makes another check due, so an interval still running would raise the count to three.
    clock.advance(std::chrono::seconds(UpdateController::spacingSeconds + 1));
    idle();
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_EQ(fetches, 2);
}

// The notice is kept but not offered: without a start or an offerNotice() nothing shows it.
TEST_F(UpdateScheduleTest, AQuietCheckLeavesItsNoticeForTheNextChance)
{
    release.version = QStringLiteral("999.0.0");
    makeSchedule();
    QCoro::Task<void> check = schedule->checkQuietly();
    runBlocking(check);
    idle();
    EXPECT_TRUE(schedule->updates().pendingNotice());
    EXPECT_TRUE(alerts.shown.isEmpty());
}

TEST_F(UpdateScheduleTest, NoticesWhenAnotherFileReplacedTheExecutable)
{
    // The path is set and the file created before the schedule is built, so that it has an
    // executable to compare with later.
    executablePath = directory.filePath(QStringLiteral("app"));
    QFile first(executablePath);
    ASSERT_TRUE(first.open(QIODevice::WriteOnly));
    first.close();
    makeSchedule();
    EXPECT_FALSE(schedule->executableWasReplaced());

    const QString next = directory.filePath(QStringLiteral("app.new"));
    // Made while the first file still exists, so the two cannot share an identity on disk.
    QFile second(next);
    ASSERT_TRUE(second.open(QIODevice::WriteOnly));
    second.close();
    // QFile::rename does not overwrite an existing file, so the old one has to go first.
    ASSERT_TRUE(QFile::remove(executablePath));
    ASSERT_TRUE(QFile::rename(next, executablePath));
    EXPECT_TRUE(schedule->executableWasReplaced());
}

// `executablePath` is left null here.
TEST_F(UpdateScheduleTest, WithoutAKnownExecutableNothingCountsAsReplaced)
{
    EXPECT_FALSE(makeSchedule().executableWasReplaced());
}

TEST_F(UpdateScheduleTest, RelaunchStartsTheNewCopyAndQuits)
{
    makeSchedule().relaunchFromDisk();
    EXPECT_EQ(relaunches, 1);
    EXPECT_EQ(quits, 1);
}

// A failed start is no reason to stay: the relaunch is tried once and the quit follows regardless.
TEST_F(UpdateScheduleTest, RelaunchQuitsEvenWhenTheNewCopyCannotStart)
{
    relaunchStarts = false;
    makeSchedule().relaunchFromDisk();
    EXPECT_EQ(relaunches, 1);
    EXPECT_EQ(quits, 1);
}

} // namespace
} // namespace vrell::testing
