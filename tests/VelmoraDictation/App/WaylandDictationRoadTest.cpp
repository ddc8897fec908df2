// The whole dictation road in a headless KWin session with its desktop
// portals (run-in-headless-kwin): the application's Wayland platform layer
// binds the dictation key through the real global-shortcuts portal, the
// test's own remote-desktop session presses it in the compositor as a
// keyboard would, a spoken recording plays as the microphone, and the words
// arrive by paste in a Wayland-native GTK field, read back through AT-SPI.
#include "WaylandDictationRoad.h"
#include "FakeTranscriber.h"
#include "ModelRepositories.h"
#include "ParakeetTranscriber.h"
#include "RunBlocking.h"
#include "TinyModels.h"
#include "WaitForEvent.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QThread>

#include <gtest/gtest.h>
#include <signal.h>

namespace vrell::testing {
namespace {

TEST_F(WaylandDictationRoad, AHeldChordPastesTheWordsAndTheClipboardComesBack)
{
    auto transcriber = std::make_shared<FakeTranscriber>();
    transcriber->result.text = QStringLiteral("café – naïve");
    auto &dictation = makeController(transcriber);
    EXPECT_EQ(settings->hotkey(), Hotkey::defaultDictationChord());
    TextFieldWindow field(QStringLiteral("Target"));
    ASSERT_TRUE(field.waitUntilFocused());
    pasteboard.setPlainText(QStringLiteral("keep me"));
    ASSERT_TRUE(listen());

    press({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::recording(); }));
    // The chord stays down while the spoken sentence plays into the microphone.
    ASSERT_TRUE(speakTheSentence());
    release({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::idle(); }));

    ASSERT_EQ(transcriber->transcribedSampleCounts.size(), 1);
    EXPECT_GT(transcriber->transcribedSampleCounts[0], std::size_t(16000));
    EXPECT_GT(transcriber->transcribedPeaks[0], 0.05f); // the spoken file, not silence
    EXPECT_TRUE(waitForEvent([&] { return focusedText(field.processIdentifier()) == QStringLiteral("café – naïve"); }))
        << focusedText(field.processIdentifier()).value_or(QStringLiteral("(none)")).toStdString();
    EXPECT_FALSE(dictation.lastDeliveryNeedsCopy());
    EXPECT_FALSE(dictation.statusMessage());
    EXPECT_TRUE(waitForEvent([&] { return clipboardText() == QStringLiteral("keep me"); }));
    EXPECT_FALSE(sawError);
}

TEST_F(WaylandDictationRoad, AnotherWindowTakingFocusDuringTheRecordingKeepsTheWordsForCopying)
{
    auto transcriber = std::make_shared<FakeTranscriber>();
    transcriber->result.text = QStringLiteral("not for the other window");
    auto &dictation = makeController(transcriber);
    TextFieldWindow first(QStringLiteral("First"));
    ASSERT_TRUE(first.waitUntilFocused());
    ASSERT_TRUE(listen());

    press({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::recording(); }));
    TextFieldWindow second(QStringLiteral("Second"));
    ASSERT_TRUE(second.waitUntilFocused());
    ASSERT_TRUE(speakTheSentence());
    release({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::idle(); }));

    EXPECT_TRUE(dictation.lastDeliveryNeedsCopy());
    EXPECT_EQ(dictation.lastTranscription(), QStringLiteral("not for the other window"));
    EXPECT_EQ(focusedText(second.processIdentifier()), QString());
}

TEST_F(WaylandDictationRoad, ATapIsDroppedAndADoubleTapLocksUntilEscape)
{
    auto transcriber = std::make_shared<FakeTranscriber>();
    transcriber->result.text = QStringLiteral("locked words");
    auto &dictation = makeController(transcriber);
    TextFieldWindow field(QStringLiteral("Target"));
    ASSERT_TRUE(field.waitUntilFocused());
    ASSERT_TRUE(listen());

    QObject::connect(&dictation.hotkeyManager(), &HotkeyManager::actionTriggered, [&] {
        // Beginning the recording holds the main thread, as a slow answer
        // of the accessibility bus or the live session's set-up can.
        if (hotkeyActions.size() == 1)
            QThread::msleep(300);
    });
    // Two quick taps from the keyboard's own thread, 120 ms apart: the main
    // thread hears all but the first press late.
    std::future<bool> played = playKeys(chordDoubleTap);
    // A commit ends the session and drops whatever follows.
    ASSERT_TRUE(
        waitForEvent([&] { return hotkeyActions.size() >= 4 || hotkeyActions.contains(HotkeyAction::Commit); }));
    EXPECT_TRUE(played.get());
    // Unlocked, the wait for Escape's binding below would never end.
    ASSERT_EQ(
        hotkeyActions,
        QList<HotkeyAction>({HotkeyAction::Begin, HotkeyAction::Cancel, HotkeyAction::Begin, HotkeyAction::Lock}));
    EXPECT_EQ(dictation.phase(), DictationPhase::recording());

    // Escape is bound only now that a recording runs.
    ASSERT_TRUE(waitForEvent([&] { return !cancelKey.boundShortcuts().isEmpty(); }));
    ASSERT_TRUE(speakTheSentence());
    press({escape});
    release({escape});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::idle(); }));
    EXPECT_TRUE(waitForEvent([&] { return focusedText(field.processIdentifier()) == QStringLiteral("locked words"); }));
    EXPECT_FALSE(sawError);
    // Escape belongs to the other applications again.
    EXPECT_TRUE(waitForEvent([&] { return cancelKey.boundShortcuts().isEmpty() && keyEvents.isEnabled(); }));
}

// The desktop's own portal, as the session started it.
const QString kdePortal = QStringLiteral("org.freedesktop.impl.portal.desktop.kde");

bool kdePortalIsOnTheBus()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kdePortal);
}

// The KDE portal ends, as a crash or an update ends it, and comes back: the
// key and typing work again without restarting the application, and while
// the portal is away the key says it is not listening.
TEST_F(WaylandDictationRoad, AfterThePortalRestartsTheKeyWorksAgainAndMeanwhileSaysItIsUnavailable)
{
    auto transcriber = std::make_shared<FakeTranscriber>();
    transcriber->result.text = QStringLiteral("after the restart");
    auto &dictation = makeController(transcriber);
    TextFieldWindow field(QStringLiteral("Target"));
    ASSERT_TRUE(field.waitUntilFocused());
    ASSERT_TRUE(listen());
    ASSERT_TRUE(dictation.shortcuts().isActive());

    // What the key and typing said meanwhile: the bus may start the portal
    // again as soon as anyone asks for it.
    std::optional<std::optional<QString>> errorWhileAway;
    QObject::connect(&dictation, &DictationController::stateChanged, [&] {
        if (!dictation.shortcuts().isActive())
            errorWhileAway = dictation.shortcuts().error();
    });
    std::optional<bool> postingWhileLost;
    QObject::connect(&typing, &RemoteDesktopPortal::stateChanged, [&] {
        if (typing.state() == RemoteDesktopPortal::State::Lost)
            postingWhileLost = poster.canPost();
    });
    const qsizetype recordsBefore = diagnostics.records.size();
    const uint pid = QDBusConnection::sessionBus().interface()->servicePid(kdePortal);
    ASSERT_GT(pid, 0u);
    ASSERT_EQ(::kill(pid_t(pid), SIGTERM), 0);
    ASSERT_TRUE(waitForEvent([&] { return errorWhileAway && postingWhileLost; }));
    EXPECT_EQ(*errorWhileAway, DictationShortcuts::unavailableMessage);
    // The words of a dictation now would wait for copying.
    EXPECT_FALSE(*postingWhileLost);
    const auto shortcutRecords = [&] {
        QList<QString> active;
        for (const auto &record : diagnostics.records.mid(recordsBefore)) {
            if (record.component == QStringLiteral("shortcut"))
                active.append(record.fields.value(QStringLiteral("active")));
        }
        return active;
    };
    ASSERT_FALSE(shortcutRecords().isEmpty());
    EXPECT_EQ(shortcutRecords().first(), QStringLiteral("false"));

    // Started again unless something has asked the bus to start it meanwhile;
    // the ended portal may hold its name a moment after our sessions are lost.
    ASSERT_TRUE(
        waitForEvent([&] { return QDBusConnection::sessionBus().interface()->servicePid(kdePortal).value() != pid; }));
    QProcess restarted;
    if (!kdePortalIsOnTheBus()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        restarted.setProcessEnvironment(environment);
        // What it says shows with the test's, as the session's own portal's does.
        restarted.setProcessChannelMode(QProcess::ForwardedChannels);
        restarted.start(QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde"));
    }
    ASSERT_TRUE(waitForEvent([&] {
        return dictation.shortcuts().isActive() && !shortcuts.boundShortcuts().isEmpty()
            && typing.state() == RemoteDesktopPortal::State::Started
            && keyboard.state() == RemoteDesktopPortal::State::Started;
    }));
    EXPECT_FALSE(dictation.shortcuts().error());
    EXPECT_EQ(shortcutRecords().last(), QStringLiteral("true"));

    press({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::recording(); }));
    ASSERT_TRUE(speakTheSentence());
    release({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::idle(); }));
    EXPECT_TRUE(waitForEvent([&] { return focusedText(field.processIdentifier()) == transcriber->result.text; }))
        << focusedText(field.processIdentifier()).value_or(QStringLiteral("(none)")).toStdString();
    EXPECT_FALSE(dictation.lastDeliveryNeedsCopy());
    EXPECT_FALSE(sawError);
}

TEST_F(WaylandDictationRoad, TheParakeetEngineOnATinyModelCompletesTheRoad)
{
    const QString folder = temporaryPath(QStringLiteral("parakeet"));
    TinyModels::place(QDir(folder).filePath(QString::fromUtf8(ModelRepositories::parakeetModelFile)),
                      TinyModels::wordyParakeet());
    auto engine = std::make_shared<ParakeetTranscriber>(folder, false);
    runBlocking(engine->prepare({}));
    ASSERT_TRUE(engine->state().isReady());
    auto &dictation = makeController(engine);
    TextFieldWindow field(QStringLiteral("Target"));
    ASSERT_TRUE(field.waitUntilFocused());
    pasteboard.setPlainText(QStringLiteral("keep me"));
    ASSERT_TRUE(listen());

    press({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::recording(); }));
    ASSERT_TRUE(speakTheSentence());
    release({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::idle(); }));

    EXPECT_FALSE(sawError);
    EXPECT_FALSE(dictation.statusMessage()) << dictation.statusMessage().value_or(QString()).toStdString();
    ASSERT_FALSE(dictation.lastTranscription().isEmpty());
    EXPECT_TRUE(waitForEvent([&] { return focusedText(field.processIdentifier()) == dictation.lastTranscription(); }))
        << focusedText(field.processIdentifier()).value_or(QStringLiteral("(none)")).toStdString();
    EXPECT_FALSE(dictation.lastDeliveryNeedsCopy());
    EXPECT_TRUE(waitForEvent([&] { return clipboardText() == QStringLiteral("keep me"); }));
}

// The macOS key code of the key right of T.
constexpr quint16 keyRightOfT = 16;

// Hands-free: the recording is locked, so no key of the dictation chord is
// held while the words are typed.
TEST_F(WaylandDictationRoad, LiveTypingPastesWhatTheLayoutLacksInOrderAndTheClipboardComesBack)
{
    settings->setLiveTyping(true);
    auto transcriber = std::make_shared<FakeTranscriber>();
    transcriber->canStream = true;
    transcriber->result.text = QStringLiteral("hello café – naïve words");
    auto &dictation = makeController(transcriber);
    TextFieldWindow field(QStringLiteral("Target"));
    ASSERT_TRUE(field.waitUntilFocused());
    pasteboard.setPlainText(QStringLiteral("keep me"));
    ASSERT_TRUE(listen());

    dictation.handle(HotkeyAction::Begin);
    dictation.handle(HotkeyAction::Lock);
    ASSERT_EQ(dictation.phase(), DictationPhase::recording());
    ASSERT_EQ(transcriber->streams.size(), 1) << "the field's caret takes live typing";
    FakeStreamingTranscription &preview = *transcriber->streams.first();
    preview.push({QStringLiteral("hello café"), {}});
    // The next revision comes while the first one's paste still waits.
    preview.push({QStringLiteral("hello café – naïve"), {}});
    EXPECT_TRUE(waitForEvent([&] {
        return focusedText(field.processIdentifier()) == QStringLiteral("hello café – naïve");
    })) << focusedText(field.processIdentifier()).value_or(QStringLiteral("(none)")).toStdString();
    // Words that arrive quickly must not make the recording too short to transcribe.
    ASSERT_TRUE(speakTheSentence());
    // The indicator's finish button.
    dictation.commitRecording();
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::idle(); }));

    EXPECT_TRUE(waitForEvent([&] {
        return focusedText(field.processIdentifier()) == QStringLiteral("hello café – naïve words");
    })) << focusedText(field.processIdentifier()).value_or(QStringLiteral("(none)")).toStdString();
    EXPECT_FALSE(dictation.lastDeliveryNeedsCopy());
    EXPECT_TRUE(waitForEvent([&] { return clipboardText() == QStringLiteral("keep me"); }));
    EXPECT_FALSE(sawError);
}

// Held: the compositor would add the chord's modifiers to every key typed,
// so the words wait for the release and arrive whole.
TEST_F(WaylandDictationRoad, LiveTypingWhileTheChordIsHeldWaitsForItsRelease)
{
    settings->setLiveTyping(true);
    auto transcriber = std::make_shared<FakeTranscriber>();
    transcriber->canStream = true;
    transcriber->result.text = QStringLiteral("held café words");
    auto &dictation = makeController(transcriber);
    TextFieldWindow field(QStringLiteral("Target"));
    ASSERT_TRUE(field.waitUntilFocused());
    pasteboard.setPlainText(QStringLiteral("keep me"));
    ASSERT_TRUE(listen());

    press({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::recording(); }));
    ASSERT_EQ(transcriber->streams.size(), 1) << "the field's caret takes live typing";
    transcriber->streams.first()->push({QStringLiteral("held café"), {}});
    ASSERT_TRUE(speakTheSentence());
    EXPECT_EQ(dictation.phase(), DictationPhase::recording());
    release({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::idle(); }));

    EXPECT_TRUE(waitForEvent([&] {
        return focusedText(field.processIdentifier()) == QStringLiteral("held café words");
    })) << focusedText(field.processIdentifier()).value_or(QStringLiteral("(none)")).toStdString();
    EXPECT_FALSE(dictation.lastDeliveryNeedsCopy());
    EXPECT_TRUE(waitForEvent([&] { return clipboardText() == QStringLiteral("keep me"); }));
    EXPECT_FALSE(sawError);
}

TEST_F(WaylandDictationRoad, KeysAreTypedOnTheLayoutTheCompositorUses)
{
    TextFieldWindow field(QStringLiteral("Target"));
    ASSERT_TRUE(field.waitUntilFocused());
    // The user picks a German layout in the desktop's keyboard settings,
    // which tell the compositor to read them again.
    ASSERT_TRUE(chooseLayouts("de"));

    // Z on a German keyboard, Y on the default one.
    ASSERT_EQ(layout.characters(keyRightOfT), QStringLiteral("z"));
    ASSERT_TRUE(poster.canType(QStringLiteral("ß")));
    EXPECT_FALSE(poster.canType(QStringLiteral("ç")));
    EXPECT_TRUE(poster.postText(QStringLiteral("Grüße zyx")));
    EXPECT_TRUE(waitForEvent([&] { return focusedText(field.processIdentifier()) == QStringLiteral("Grüße zyx"); }))
        << focusedText(field.processIdentifier()).value_or(QStringLiteral("(none)")).toStdString();
}

// Two layouts, and the user switches between them: the keys are those of
// the one active, the keymap holding both.
TEST_F(WaylandDictationRoad, KeysAreTypedInTheLayoutTheCompositorHasActive)
{
    TextFieldWindow field(QStringLiteral("Target"));
    ASSERT_TRUE(field.waitUntilFocused());
    ASSERT_TRUE(chooseLayouts("us,fr"));
    ASSERT_TRUE(activateLayout(1));

    // French AZERTY has é and à on keys of their own, and types a diaeresis
    // only as a dead key.
    ASSERT_TRUE(poster.canType(QStringLiteral("é")));
    EXPECT_FALSE(poster.canType(QStringLiteral("ï")));
    EXPECT_TRUE(poster.postText(QStringLiteral("café à qwazm ")));
    const auto shown = [&field] { return field.texts().isEmpty() ? QString() : field.texts().last(); };
    ASSERT_TRUE(waitForEvent([&] { return shown().size() >= 13; }));
    EXPECT_EQ(shown(), QStringLiteral("café à qwazm "));
    ASSERT_TRUE(activateLayout(0));
    EXPECT_FALSE(poster.canType(QStringLiteral("é")));
    EXPECT_TRUE(poster.postText(QStringLiteral("qwazm")));
    ASSERT_TRUE(waitForEvent([&] { return shown().size() >= 18; }));
    EXPECT_EQ(shown(), QStringLiteral("café à qwazm qwazm"));
}

class WaylandSecondLayoutRoad : public WaylandDictationRoad, public ::testing::WithParamInterface<bool> { };

// Hands-free live typing with a French layout beside the US one: active from
// the start, or switched to while the user speaks. The letters that sit
// elsewhere on AZERTY arrive as spoken, and what the layout lacks is pasted.
TEST_P(WaylandSecondLayoutRoad, LiveTypingTypesTheLettersOfTheActiveLayout)
{
    const bool switchedDuringTheDictation = GetParam();
    settings->setLiveTyping(true);
    auto transcriber = std::make_shared<FakeTranscriber>();
    transcriber->canStream = true;
    // A, Q, Z, W and M sit elsewhere on AZERTY.
    const QStringList revisions{QStringLiteral("hello café"), QStringLiteral("hello café – naïve"),
                                QStringLiteral("hello café – naïve amazing"),
                                QStringLiteral("hello café – naïve amazing quiz")};
    transcriber->result.text = revisions.last() + QStringLiteral(" words");
    auto &dictation = makeController(transcriber);
    TextFieldWindow field(QStringLiteral("Target"));
    ASSERT_TRUE(field.waitUntilFocused());
    ASSERT_TRUE(chooseLayouts("us,fr"));
    ASSERT_TRUE(activateLayout(switchedDuringTheDictation ? 0 : 1));
    pasteboard.setPlainText(QStringLiteral("keep me"));
    ASSERT_TRUE(listen());

    dictation.handle(HotkeyAction::Begin);
    dictation.handle(HotkeyAction::Lock);
    ASSERT_EQ(dictation.phase(), DictationPhase::recording());
    ASSERT_EQ(transcriber->streams.size(), 1) << "the field's caret takes live typing";
    FakeStreamingTranscription &preview = *transcriber->streams.first();
    // Each version only lengthens the one before.
    const auto shownOnceAsLongAs = [&field](const QString &text) {
        QString shown;
        waitForEvent([&] {
            shown = field.texts().isEmpty() ? QString() : field.texts().last();
            return shown.size() >= text.size();
        });
        return shown;
    };
    for (const QString &revision : revisions) {
        preview.push({revision, {}});
        ASSERT_EQ(shownOnceAsLongAs(revision).toStdString(), revision.toStdString());
        if (switchedDuringTheDictation && revision == revisions.first()) {
            ASSERT_TRUE(activateLayout(1));
        }
    }
    ASSERT_TRUE(speakTheSentence());
    dictation.commitRecording();
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::idle(); }));

    EXPECT_EQ(shownOnceAsLongAs(transcriber->result.text).toStdString(), transcriber->result.text.toStdString());
    // Every text the field held on the way was a start of the words.
    for (const QString &shown : field.texts())
        EXPECT_TRUE(transcriber->result.text.startsWith(shown)) << shown.toStdString();
    EXPECT_FALSE(dictation.lastDeliveryNeedsCopy());
    EXPECT_TRUE(waitForEvent([&] { return clipboardText() == QStringLiteral("keep me"); }));
    EXPECT_FALSE(sawError);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WaylandSecondLayoutRoad, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "SwitchedDuringTheDictation" : "ActiveFromTheStart";
                         });

} // namespace
} // namespace vrell::testing
