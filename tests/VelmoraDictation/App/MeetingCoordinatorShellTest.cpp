#include "App/DesktopAccountSets.h"
#include "FakeAccountSet.h"
#include "FakeAudioInput.h"
#include "FakeDesktop.h"
#include "FakeDictationServices.h"
#include "FakeIndicatorPlatform.h"
#include "FakeKeyEvents.h"
#include "FakePrivacyProbe.h"
#include "MeetingNotes/MeetingNotesCoordinator.h"
#include "Permissions/Permissions.h"
#include "Platform/Desktop.h"
#include "PulseAudioDaemon.h"
#include "RunBlocking.h"
#include "StateDirectoryTest.h"
#include "Support/HistoryStore.h"
#include "Support/SettingsStore.h"

#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace vrell {
namespace {

// The desktop's services the meeting notes of an account use beside the
// sound server, as doubles.
class FakeDesktop final : public Desktop {
public:
    AudioInput &audioInput() override { return m_audioInput; }
    Pasteboard &pasteboard() override { return pasteboardDouble; }
    KeyEventSource &keyEvents() override { return m_keyEvents; }
    KeyEventPoster &keyPoster() override { return m_keyPoster; }
    Workspace &workspace() override { return m_workspace; }
    Accessibility &accessibility() override { return m_accessibility; }
    InputWatch &inputWatch() override { return m_inputWatch; }
    KeyboardLayout &keyboardLayout() override { return m_keyboardLayout; }
    InputIdleTime &inputIdleTime() override { return m_idleTime; }
    DisplayAccessibility &displayAccessibility() override { return m_display; }

    testing::FakePasteboard pasteboardDouble;

private:
    testing::FakeAudioInput m_audioInput;
    testing::FakeKeyEventSource m_keyEvents;
    testing::FakeKeyEventPoster m_keyPoster;
    testing::FakeWorkspace m_workspace;
    testing::FakeAccessibility m_accessibility;
    testing::FakeInputWatch m_inputWatch;
    testing::FakeKeyboardLayout m_keyboardLayout;
    testing::FakeInputIdleTime m_idleTime;
    testing::FakeDisplayAccessibility m_display;
};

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
    FakeDesktop desktop;
    const SystemClock clock;
    testing::FakePrivacyProbe probe;
    const Permissions permissions(probe);
    DesktopAccountSets accounts(desktop, clock, permissions);

    std::unique_ptr<MeetingNotesHub> hub = accounts.makeMeetings(QStringLiteral("user-1"), settings, dictation,
                                                                 [] { return true; });
    auto *coordinator = dynamic_cast<MeetingNotesCoordinator *>(hub.get());
    ASSERT_NE(coordinator, nullptr);
    EXPECT_FALSE(coordinator->modelReady());
    // The on-device coach comes with every account's meetings.
    ASSERT_NE(coordinator->coach(), nullptr);
    EXPECT_FALSE(coordinator->coach()->isRunning());

    QTemporaryDir folder;
    const QString zoom = folder.filePath(QStringLiteral("zoom"));
    ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("parecord")), zoom));
    QProcess call;
    call.setStandardOutputFile(QProcess::nullDevice());
    call.start(zoom, {QStringLiteral("--record"), QStringLiteral("--device=mic"), QStringLiteral("--raw")});
    ASSERT_TRUE(call.waitForStarted());

    EXPECT_TRUE(QTest::qWaitFor([&] { return coordinator->phase() == MeetingCoordinatorPhase::offered; }, 15'000));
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
    QCoro::Task<void> shutdown = hub->shutdown();
    runBlocking(shutdown);
}

} // namespace
} // namespace vrell
