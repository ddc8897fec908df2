/*
 * Builds an account's meeting notes through DesktopAccountSets and lets a real recording process,
 * run against a PulseAudio daemon, bring the coordinator to offer notes. Doubles take the place of
 * the dictation, the desktop and the privacy probe. The daemon has to be running before the
 * recorder starts, and once the offer is up the test reads the consent title and the panel, then
 * follows the panel's copy action to the desktop's pasteboard.
 */
#include "App/DesktopAccountSets.h"
#include "FakeAccountSet.h"
#include "FakePrivacyProbe.h"
#include "FakeShellDesktop.h"
#include "MeetingNotes/MeetingNotesCoordinator.h"
#include "Permissions/Permissions.h"
#include "PulseAudioDaemon.h"
#include "RunBlocking.h"
#include "StateDirectoryTest.h"
#include "Support/HistoryStore.h"
#include "Support/SettingsStore.h"
#include "WaitForEvent.h"

#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace vrell {
namespace {

using MeetingCoordinatorShellTest = testing::StateDirectoryTest;

// The account's meeting notes as the shell builds them offer notes once a
// catalogue application records from the private sound server's microphone.
TEST_F(MeetingCoordinatorShellTest, OffersNotesWhenACallApplicationRecords)
{
    testing::PulseAudioDaemon daemon;
    ASSERT_TRUE(daemon.isRunning());
    QSettings defaults(temporaryPath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    SettingsStore settings(defaults, {});
    settings.setMeetingNotesEnabled(true);
    settings.setMeetingAutoDetect(true);
    HistoryStore history(temporaryPath(QStringLiteral("history.json")));
    testing::FakeAccountDictation dictation(settings, history, [] { return true; });
    testing::FakeShellDesktop desktop;
    const SystemClock clock;
    testing::FakePrivacyProbe probe;
    const Permissions permissions(probe);
    DesktopAccountSets accounts(desktop, clock, permissions);

    std::unique_ptr<MeetingNotesHub> hub = accounts.makeMeetings(QStringLiteral("user-1"), settings, dictation,
                                                                 [] { return true; });
    // makeMeetings() returns the hub interface, so the cast both proves that a real coordinator
    // was built and gives access to its phase, coach and panel.
    auto *coordinator = dynamic_cast<MeetingNotesCoordinator *>(hub.get());
    ASSERT_NE(coordinator, nullptr);
    EXPECT_FALSE(coordinator->modelReady());
    // The on-device coach comes with every account's meetings.
    ASSERT_NE(coordinator->coach(), nullptr);
    EXPECT_FALSE(coordinator->coach()->isRunning());

    QTemporaryDir folder;
    // The recorder is a plain copy of parecord under the name zoom, and the title expected below
    // names Zoom, so no call application has to be installed.
    const QString zoom = folder.filePath(QStringLiteral("zoom"));
    ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("parecord")), zoom));
    QProcess call;
    call.setStandardOutputFile(QProcess::nullDevice());
    call.start(zoom, {QStringLiteral("--record"), QStringLiteral("--device=mic"), QStringLiteral("--raw")});
    ASSERT_TRUE(call.waitForStarted(testing::scaledMilliseconds(30'000)));

    // Detection happens while events are processed, so the phase is waited for, up to 15 seconds,
    // instead of being read at once.
    EXPECT_TRUE(
        vrell::testing::waitWithin([&] { return coordinator->phase() == MeetingCoordinatorPhase::offered; }, 15'000));
    EXPECT_EQ(coordinator->pendingConsentTitle(), QStringLiteral("Take notes for this Zoom call?"));
    ASSERT_NE(coordinator->panel(), nullptr);
    EXPECT_EQ(coordinator->panel()->model().mode(), IndicatorMode::meetingConsent);
    EXPECT_TRUE(coordinator->panel()->model().state().needsModel);
    coordinator->panel()->model().trigger(&IndicatorActions::onCopy);
    const PasteboardContents copied = desktop.pasteboardDouble.contents();
    ASSERT_EQ(copied.items.size(), 1);
    EXPECT_EQ(copied.items[0].value(QStringLiteral("text/plain")), MeetingNotesCoordinator::consentMessage.toUtf8());

    call.kill();
    call.waitForFinished();
    // The recorder is gone by now, and the shutdown runs to its end while the settings, history
    // and desktop declared above still exist.
    QCoro::Task<void> shutdown = hub->shutdown();
    runBlocking(shutdown);
}

} // namespace
} // namespace vrell
