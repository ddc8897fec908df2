/*
 * Follows an update notice from a real UpdateController through the presenter to a fake alert.
 * Each test first runs a check so that a notice is pending, then calls presentIfReady directly or
 * lets schedule reach it after a short delay. The presenter takes the notice only when no other
 * modal window is up and the pause is granted, and it resumes once the alert has closed. The
 * fixture records pauses, resumes and opened addresses, which makes their order visible.
 */
#include "UI/Windows/UpdatePresenter.h"

#include "FakeUpdateAlerts.h"
#include "ManualClock.h"
#include "RunBlocking.h"
#include "Support/Updater.h"
#include "WaitForEvent.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

using namespace std::chrono_literals;
using Notice = UpdateController::Notice;

// The presenter refers to the controller, the alerts and the recording fields, so it is declared
// last and destroyed first.
class UpdatePresenterTest : public ::testing::Test {
protected:
    // A check the user asked for, so that it always leaves a notice.
    void checkFinding(const QString &version)
    {
        // The controller's fetch function reads this field during the check, so it must be set
        // beforehand. Against the running 1.0.0, a release 0.0.0 yields the up-to-date notice and
        // 999.0.0 an available update.
        release.version = version;
        runBlocking(updates.check(true));
        ASSERT_TRUE(updates.pendingNotice());
    }

    UpdateAlert expectedAlert(const Notice &notice) const
    {
        return UpdatePrompt::alertFor(notice, Updater::currentVersion(), QUrl(Updater::defaultOrigin()).host());
    }

    QTemporaryDir directory;
    // Kept in the temporary directory, so a check never touches the user's real settings.
    QSettings defaults{directory.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    ManualClock clock;
    // The required system 1.0 lies below the 14.0.0 given to the controller, so no notice here
    // asks for a newer system.
    Updater::Release release{1, QStringLiteral("0.0.0"), QStringLiteral("1.0"),
                             QUrl(QStringLiteral("https://example.com/download"))};
    UpdateController updates{defaults, QStringLiteral("1.0.0"), Updater::SystemVersion{14, 0, 0}, clock,
                             [this]() -> QCoro::Task<Updater::Release> {
                                 Updater::Release copy = release;
                                 co_return copy;
                             }};
    FakeUpdateAlerts alerts;
    QStringList calls;
    bool pauseRefused = false;
    bool opens = true;
    QList<QUrl> opened;
    // The pause function hands back the function that resumes; an empty one means the pause was
    // refused. The last argument is the delay that schedule waits.
    UpdatePresenter presenter{updates, alerts,
                              [this]() -> std::function<void()> {
                                  calls.append(QStringLiteral("pause"));
                                  if (pauseRefused)
                                      return {};
                                  return [this] { calls.append(QStringLiteral("resume")); };
                              },
                              [this](const QUrl &url) {
                                  opened.append(url);
                                  return opens;
                              },
                              30ms};
};

TEST_F(UpdatePresenterTest, ShowsThePendingNoticeOnceTheDelayHasPassed)
{
    checkFinding(QStringLiteral("0.0.0"));
    presenter.schedule();
    EXPECT_TRUE(alerts.shown.isEmpty());
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return alerts.shown.size() == 1; }, 10000));
    EXPECT_EQ(alerts.shown.first(), expectedAlert(Notice::upToDate()));
    EXPECT_FALSE(updates.pendingNotice()) << "the notice is taken";
    EXPECT_EQ(calls, (QStringList{QStringLiteral("pause"), QStringLiteral("resume")}));
}

TEST_F(UpdatePresenterTest, ACancelledChanceShowsNothing)
{
    checkFinding(QStringLiteral("0.0.0"));
    presenter.schedule();
    presenter.cancel();
    // Five times the presenter's 30 ms delay, so a chance that was not cancelled would have shown
    // its alert by now.
    QTest::qWait(150);
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_TRUE(updates.pendingNotice());
}

TEST_F(UpdatePresenterTest, WaitsForAQuietMoment)
{
    // The list of calls is not cleared between the three steps, so it also proves that the first
    // two never asked for a pause.
    presenter.presentIfReady();
    EXPECT_TRUE(calls.isEmpty()) << "nothing pending: nothing is paused";

    checkFinding(QStringLiteral("0.0.0"));
    alerts.modalWindow = true;
    presenter.presentIfReady();
    EXPECT_TRUE(calls.isEmpty()) << "never over another modal window";

    alerts.modalWindow = false;
    pauseRefused = true;
    presenter.presentIfReady();
    // A refused pause has nothing to resume, so only the request is recorded.
    EXPECT_EQ(calls, QStringList{QStringLiteral("pause")});
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_TRUE(updates.pendingNotice()) << "kept for the next chance";
}

TEST_F(UpdatePresenterTest, DownloadingOpensTheReleasePageWhileTheAlertIsUp)
{
    checkFinding(QStringLiteral("999.0.0"));
    // Runs while the alert is up: the pause must still be held and not yet resumed.
    alerts.whileShowing = [&] {
        EXPECT_TRUE(presenter.isPresenting());
        EXPECT_EQ(calls, QStringList{QStringLiteral("pause")});
    };
    presenter.presentIfReady();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().message, QStringLiteral("Velmora Vrell 999.0.0 is available"));
    EXPECT_EQ(opened, QList<QUrl>{release.downloadURL});
    EXPECT_FALSE(presenter.isPresenting());
    EXPECT_EQ(calls, (QStringList{QStringLiteral("pause"), QStringLiteral("resume")}));
}

TEST_F(UpdatePresenterTest, RemindMeLaterOpensNothing)
{
    checkFinding(QStringLiteral("999.0.0"));
    // Answers are button indexes, and 1 is the second button, "Remind Me Later".
    alerts.answer = 1;
    presenter.presentIfReady();
    EXPECT_EQ(alerts.shown.size(), 1);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(UpdatePresenterTest, SaysSoWhenTheDownloadPageDoesNotOpen)
{
    checkFinding(QStringLiteral("999.0.0"));
    opens = false;
    presenter.presentIfReady();
    // The first alert offers the update, the second reports that its page didn't open.
    ASSERT_EQ(alerts.shown.size(), 2);
    EXPECT_EQ(alerts.shown.last(), UpdatePrompt::openFailedAlert(Updater::defaultOrigin()));
}

TEST_F(UpdatePresenterTest, NoChanceIsScheduledWhileTheAlertIsUp)
{
    checkFinding(QStringLiteral("0.0.0"));
    alerts.whileShowing = [&] {
        alerts.whileShowing = nullptr;
        presenter.schedule();
        // Leaves a new notice pending during the first alert. Had the schedule call above been
        // accepted, this notice would be shown within the wait below.
        runBlocking(updates.check(true));
    };
    presenter.presentIfReady();
    ASSERT_TRUE(updates.pendingNotice());
    QTest::qWait(150);
    EXPECT_EQ(alerts.shown.size(), 1);
}

} // namespace
} // namespace vrell::testing
