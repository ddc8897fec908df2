#pragma once

#include "App/DictationController.h"
#include "FakeAudioInput.h"
#include "FakeDesktop.h"
#include "FakeDictationServices.h"
#include "FakeKeyEvents.h"
#include "FakePrivacyProbe.h"
#include "FakeTranscriber.h"
#include "ManualClock.h"
#include "Permissions/Permissions.h"
#include "StateDirectoryTest.h"
#include "Support/DefaultsDomains.h"
#include "Support/HistoryStore.h"
#include "Support/SettingsStore.h"

#include <QCoreApplication>
#include <QSettings>

namespace vrell::testing {

// The stores and test doubles of every desktop service dictation works with:
// a microphone fed by hand, a focused text field in a frontmost application,
// an indicator, cue player, input watch and timers that only move when told.
// The controller's collaborators are tested over these alone.
class DictationServicesTest : public StateDirectoryTest {
public:
    static constexpr int processIdentifier = 4242;

    void SetUp() override
    {
        StateDirectoryTest::SetUp();
        domain = DefaultsDomains::openShared();
        settings = std::make_unique<SettingsStore>(*domain, QStringList{QStringLiteral("en"), QStringLiteral("de")});
        history = std::make_unique<HistoryStore>(temporaryPath(QStringLiteral("history.json")));
        audio.sourceList = std::vector<AudioSourceInfo>{
            {1, QStringLiteral("mic"), QStringLiteral("Microphone"), 1, false}};
        audio.defaultSource = QStringLiteral("mic");
        workspace.frontmost = FrontmostApplication{processIdentifier, QStringLiteral("Editor")};
        focusCaret(5);
        transcriber = std::make_shared<FakeTranscriber>();
        transcriber->result.text = QStringLiteral("  hello world \n");
    }

    void TearDown() override
    {
        settle();
        history.reset();
        StateDirectoryTest::TearDown();
    }

    void focusCaret(qint64 location, qint64 length = 0)
    {
        accessibility.focus[processIdentifier] = FocusedElement{{QStringLiteral(":1.7"), QStringLiteral("/field")},
                                                                TextRange{location, length}};
    }

    // Narrations started through it are test doubles kept in `narrations`.
    OsmetNarrationFactory narrationFactory()
    {
        return [this](OsmetNarrationSetup setup) {
            auto narration = std::make_unique<FakeOsmetNarration>(std::move(setup));
            narration->startError = narrationStartError;
            narrations.append(narration.get());
            return narration;
        };
    }

    // Own engines made through it are `transcriber`, noted in `made`.
    SpeechSource::TranscriberMaker transcriberMaker()
    {
        return [this](RecognitionMode mode, std::optional<QString> language) -> std::shared_ptr<Transcriber> {
            made.append({mode, language});
            return transcriber;
        };
    }

    // Runs the event loop until queued work and resumed coroutines are done.
    static void settle()
    {
        for (int round = 0; round < 20; ++round)
            QCoreApplication::processEvents();
    }

    void speak(double seconds) { audio.deliver(std::vector<float>(std::size_t(seconds * 16000), 0.1f), std::nullopt); }

    std::unique_ptr<QSettings> domain;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<HistoryStore> history;
    FakeAudioInput audio;
    FakePasteboard pasteboard;
    FakeKeyEventSource keyEvents;
    FakeKeyEventPoster poster;
    FakeWorkspace workspace;
    FakeAccessibility accessibility;
    FakePrivacyProbe privacy;
    Permissions permissions{privacy};
    FakeInputWatch inputWatch;
    FakeKeyboardLayout layout;
    MemoryDiagnostics diagnostics;
    ManualClock clock;
    ManualSleeper sleeper;
    FakeSoundCuePlayer cues;
    FakeDictationIndicator indicator;
    FakeQuorinSpeech quorin;
    FakeAuthorization authorization;
    FakeMeetingCoordinator meeting;
    std::shared_ptr<FakeTranscriber> transcriber;
    QList<QPair<RecognitionMode, std::optional<QString>>> made;
    QList<FakeOsmetNarration *> narrations;
    std::optional<QString> narrationStartError;
};

// A dictation controller over the test doubles.
class DictationControllerTest : public DictationServicesTest {
public:
    void TearDown() override
    {
        controller.reset();
        DictationServicesTest::TearDown();
    }

    DictationPlatform platform()
    {
        DictationPlatform platform{
            audio,  pasteboard,  keyEvents, poster,  workspace, accessibility, permissions, inputWatch,
            layout, diagnostics, clock,     sleeper, cues,      indicator,     quorin,      narrationFactory()};
        platform.scheduleRestore = [](std::function<void()> work) { work(); };
        platform.scheduleHotkeyInput = [](std::function<void()> work) { work(); };
        return platform;
    }

    DictationController &makeController()
    {
        controller = std::make_unique<DictationController>(*settings, *history, transcriberMaker(), authorization,
                                                           platform());
        controller->setMeetingHooks(meeting.hooks());
        return *controller;
    }

    // Begin, a recording of `seconds`, commit, and the transcription's end.
    void dictate(double seconds = 1.0)
    {
        controller->handle(HotkeyAction::Begin);
        speak(seconds);
        controller->handle(HotkeyAction::Commit);
        settle();
    }

    std::unique_ptr<DictationController> controller;
};

} // namespace vrell::testing
