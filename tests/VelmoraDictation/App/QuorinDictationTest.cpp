/*
 * Runs whole dictations against a fake compute application over loopback HTTP, from connecting to
 * delivered text. Each test connects through the connection file that the fake desk wrote, speaks
 * into the fake audio input and commits, then waits for the result, since the transcription
 * arrives asynchronously. The tests cover a successful dictation, a connection exported again
 * after connecting, and where the desk's token may appear.
 */
#include "DictationControllerFixture.h"
#include "FakeQuorinDesk.h"
#include "Integrations/ConnectedQuorinSpeech.h"
#include "Platform/LoopbackListeners.h"
#include "Platform/PlatformServices.h"
#include "RunBlocking.h"
#include "WaitForEvent.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

// Dictation connected to a compute application on this machine: the real
// client and engine over loopback HTTP to a server speaking its protocol.
class QuorinDictationTest : public DictationServicesTest {
public:
    // The controller works on the settings, history and doubles of the base fixture, so it has to
    // go before they do.
    void TearDown() override
    {
        controller.reset();
        DictationServicesTest::TearDown();
    }

    // Clipboard restores and hotkey input run at once instead of being scheduled, so their effects
    // are in place when the triggering call returns. The transcription itself still needs a wait.
    DictationController &makeController()
    {
        DictationPlatform platform{
            audio,  pasteboard,  keyEvents, poster,  workspace, accessibility, permissions, inputWatch,
            layout, diagnostics, clock,     sleeper, cues,      indicator,     connected,   narrationFactory()};
        platform.scheduleRestore = [](std::function<void()> work) { work(); };
        platform.scheduleHotkeyInput = [](std::function<void()> work) { work(); };
        controller = std::make_unique<DictationController>(*settings, *history, transcriberMaker(), authorization,
                                                           std::move(platform));
        controller->setMeetingHooks(meeting.hooks());
        return *controller;
    }

    // The desk writes into this folder and takes its path when constructed, so the folder must be
    // declared first. Members are destroyed in reverse, so the folder also outlives the desk.
    QTemporaryDir folder;
    FakeQuorinDesk desk{folder.path()};
    ConnectedQuorinSpeech connected{PlatformServices::makeLoopbackListeners()};
    std::unique_ptr<DictationController> controller;
};

TEST_F(QuorinDictationTest, ADictationIsTranscribedByTheHostAndDelivered)
{
    auto &dictation = makeController();
    runBlocking(dictation.speech().connectSpeechHost(desk.connectionPath(), false));
    EXPECT_EQ(settings->quorinSpeechConnectionPath(), desk.connectionPath());
    // The path and an ID of 64 characters are saved once the connection is made.
    EXPECT_EQ(settings->quorinSpeechConnectionID()->size(), 64);
    EXPECT_TRUE(dictation.speech().state().isReady());

    dictation.handle(HotkeyAction::Begin);
    speak(1.0);
    dictation.handle(HotkeyAction::Commit);
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return !dictation.lastTranscription().isEmpty(); }, 20000));

    // Delivered text is compared without regard to capitals, while the raw text in the history
    // must match the host's answer exactly.
    EXPECT_EQ(dictation.lastTranscription().toLower(), QStringLiteral("hello from the host"));
    EXPECT_EQ(poster.keystrokes.size(), 1);
    ASSERT_EQ(history->entries().size(), 1);
    EXPECT_EQ(history->entries()[0].rawText, QStringLiteral("hello from the host"));
    EXPECT_EQ(desk.finishes(), 1);
    // What speak(1.0) produced arrives as 16000 samples, which fits one second at 16 kHz, so
    // nothing was lost or sent twice on the way.
    EXPECT_EQ(desk.receivedSamples().size(), 16000u);
}

TEST_F(QuorinDictationTest, ReexportingTheConnectionOutdatesTheEngine)
{
    auto &dictation = makeController();
    runBlocking(dictation.speech().connectSpeechHost(desk.connectionPath(), false));
    // The export changes after connecting, while the controller still works from the earlier
    // connection. The mismatch shows up when a dictation is committed.
    desk.reexport();

    dictation.handle(HotkeyAction::Begin);
    speak(1.0);
    dictation.handle(HotkeyAction::Commit);
    const DictationPhase changed = DictationPhase::error(
        QStringLiteral("Your account or local connection changed. Connect Vrell again."));
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return dictation.phase() == changed; }, 20000))
        << dictation.phase().text().toStdString();
    // The failed dictation must leave nothing behind: no text, no paste keystroke and no finished
    // request at the desk.
    EXPECT_TRUE(dictation.lastTranscription().isEmpty());
    EXPECT_TRUE(poster.keystrokes.isEmpty());
    EXPECT_EQ(desk.finishes(), 0);
}

TEST_F(QuorinDictationTest, TheTokenStaysInTheConnectionFile)
{
    auto &dictation = makeController();
    // Taken before the export is repeated, so that the earlier token can be searched for as well
    // as the current one.
    const QString firstToken = desk.token();
    runBlocking(dictation.speech().connectSpeechHost(desk.connectionPath(), false));
    dictation.handle(HotkeyAction::Begin);
    speak(0.5);
    dictation.handle(HotkeyAction::Commit);
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return !dictation.lastTranscription().isEmpty(); }, 20000));
    // The second dictation is meant to fail, so the search below also covers error text and
    // whatever diagnostics a failure records.
    desk.reexport();
    dictation.handle(HotkeyAction::Begin);
    speak(0.5);
    dictation.handle(HotkeyAction::Commit);
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return dictation.phase().is<DictationPhase::Error>(); }, 20000));

    // Saving first makes the file on disk hold the current settings. Reading its raw bytes then
    // covers every key, whatever it is called.
    ASSERT_TRUE(DefaultsDomains::save(*domain));
    QFile stored(DefaultsDomains::filePath(*domain));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray settingsBytes = stored.readAll();
    // Finding the connection path proves that this is the right, filled file; otherwise the
    // missing token would prove nothing.
    EXPECT_TRUE(settingsBytes.contains(desk.connectionPath().toUtf8()));
    QStringList seen{dictation.phase().text(), dictation.statusMessage().value_or(QString()),
                     QString::fromUtf8(settingsBytes)};
    for (const auto &record : diagnostics.records)
        seen << record.component << record.fields.keys() << record.fields.values();
    for (const QString &token : {firstToken, desk.token()}) {
        for (const QString &text : seen)
            EXPECT_FALSE(text.contains(token)) << text.toStdString();
    }
}

} // namespace
} // namespace vrell::testing
