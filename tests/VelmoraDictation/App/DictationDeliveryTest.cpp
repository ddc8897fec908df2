/*
 * Follows a dictation from the released key to the words' end: pasted, typed live, left for
 * copying or dropped. The tests drive the controller with hotkey actions or raw key events, feed
 * it audio by hand, and read the outcome from the posted keys, the clipboard, the history, the
 * indicator and the diagnostics. Much of the work finishes in the event loop, so a result is
 * usually read after settle(). Where order matters, the fakes hold back a transcription or a key
 * delivery until the test lets it go, which makes the moments in between visible.
 */
#include "DictationControllerFixture.h"
#include "WaitForEvent.h"

#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

using DictationDelivery = DictationControllerTest;

TEST_F(DictationDelivery, PasteDeliversKeepsHistoryAndRestoresTheClipboard)
{
    pasteboard.setPlainText(QStringLiteral("before"));
    const auto saved = pasteboard.contents();
    auto &dictation = makeController();
    // Held back, the transcription leaves the controller in its transcribing state long enough for
    // the indicator to be checked.
    transcriber->holdTranscriptions = true;
    dictation.handle(HotkeyAction::Begin);
    speak(1.0);
    dictation.handle(HotkeyAction::Commit);
    EXPECT_EQ(indicator.last(), QStringLiteral("transcribing"));
    transcriber->release();
    settle();

    EXPECT_EQ(dictation.phase(), DictationPhase::idle());
    EXPECT_EQ(dictation.lastTranscription(), QStringLiteral("Hello world"));
    EXPECT_FALSE(dictation.lastDeliveryNeedsCopy());
    EXPECT_EQ(poster.keystrokes.size(), 1);
    // The words went through the clipboard for the paste, yet what the user had there is back: the
    // fixture runs the scheduled restore at once.
    EXPECT_EQ(pasteboard.contents(), saved);
    ASSERT_EQ(history->entries().size(), 1);
    EXPECT_EQ(history->entries()[0].text, QStringLiteral("Hello world"));
    // The engine gave "  hello world \n". The raw text is that without the outer white space, and
    // the delivered text also has its first letter raised.
    EXPECT_EQ(history->entries()[0].rawText, QStringLiteral("hello world"));
    // speak(1.0) delivers 16000 samples, which at 16000 a second make 1.0 seconds.
    EXPECT_DOUBLE_EQ(history->entries()[0].duration, 1.0);
    EXPECT_EQ(indicator.calls.mid(indicator.calls.size() - 2),
              (QStringList{QStringLiteral("transcribing"), QStringLiteral("hide")}));

    QStringList components;
    for (const auto &record : diagnostics.records)
        components.append(record.component);
    // Begin and Commit each leave an action record followed by a capture record. The indexes below
    // rely on this order: record 3 is the capture's end, which carries the duration, and record 4
    // the transcription.
    EXPECT_EQ(components,
              (QStringList{QStringLiteral("action"), QStringLiteral("capture"), QStringLiteral("action"),
                           QStringLiteral("capture"), QStringLiteral("transcription"), QStringLiteral("delivery")}));
    EXPECT_EQ(diagnostics.records[3].fields.value(QStringLiteral("duration")), QStringLiteral("1.0"));
    // "Hello world" has 5 + 1 + 5 = 11 characters: the finished text is counted, not the engine's
    // padded one.
    EXPECT_EQ(diagnostics.records[4].fields.value(QStringLiteral("characters")), QStringLiteral("11"));
    EXPECT_EQ(diagnostics.records[5].fields.value(QStringLiteral("dispatched")), QStringLiteral("true"));
}

TEST_F(DictationDelivery, TheClipboardIsSavedWhenRecordingBeginsNotAtRelease)
{
    pasteboard.setPlainText(QStringLiteral("before"));
    auto &dictation = makeController();
    dictation.handle(HotkeyAction::Begin);
    // The one read happens inside Begin, before any audio, and is given the injector's own
    // deadline.
    EXPECT_EQ(pasteboard.reads, 1);
    EXPECT_EQ(pasteboard.lastReadDeadline, TextInjector::snapshotDeadline);
    speak(1.0);
    dictation.handle(HotkeyAction::Commit);
    settle();
    EXPECT_EQ(poster.keystrokes.size(), 1);
    // Still one read after the paste: the contents put back are those saved at Begin.
    EXPECT_EQ(pasteboard.reads, 1);
    EXPECT_EQ(pasteboard.contents(), (PasteboardContents{{{{QStringLiteral("text/plain"), "before"}}}}));

    // The restored contents are known: the next dictation reads nothing.
    dictate(1.0);
    EXPECT_EQ(poster.keystrokes.size(), 2);
    EXPECT_EQ(pasteboard.reads, 1);
}

TEST_F(DictationDelivery, TranscriptionStartsBeforeTheStreamClosesAndTheIndicatorChanges)
{
    auto &dictation = makeController();
    std::optional<bool> streamOpen;
    QStringList indicatorCalls;
    int meetingResumed = -1;
    // Runs at the moment the engine is asked to transcribe and notes what has happened by then,
    // since the state after Commit would no longer show the order.
    transcriber->onTranscribe = [&] {
        streamOpen = audio.isCapturing();
        indicatorCalls = indicator.calls;
        meetingResumed = meeting.captureEnded;
    };
    dictation.handle(HotkeyAction::Begin);
    speak(1.0);
    const QStringList beforeRelease = indicator.calls;
    dictation.handle(HotkeyAction::Commit);
    // At that moment the microphone was still open, the indicator unchanged and the meeting not
    // yet told that the capture had ended.
    EXPECT_EQ(streamOpen, true);
    EXPECT_EQ(indicatorCalls, beforeRelease);
    EXPECT_EQ(meetingResumed, 0);
    // No event loop has run since Commit, so the stream is closed and the meeting told before
    // handle() returns.
    EXPECT_FALSE(audio.isCapturing());
    EXPECT_EQ(meeting.captureEnded, 1);
    settle();
    EXPECT_EQ(poster.keystrokes.size(), 1);
}

TEST_F(DictationDelivery, MinimumRecordingLength)
{
    struct Case {
        std::size_t samples;
        bool transcribed;
    };
    // At 16000 samples a second, 5600 samples are exactly 0.35 s and still count, while 5584 are
    // 0.349 s and are discarded.
    for (const Case testCase : {Case{5600, true}, Case{5584, false}}) {
        SCOPED_TRACE(testCase.samples);
        auto &dictation = makeController();
        // Each round makes a new controller, but the transcriber is shared, so the first round's
        // count has to be cleared.
        transcriber->transcribedSampleCounts.clear();
        dictation.handle(HotkeyAction::Begin);
        audio.deliver(std::vector<float>(testCase.samples, 0.1f), std::nullopt);
        dictation.handle(HotkeyAction::Commit);
        settle();
        EXPECT_EQ(transcriber->transcribedSampleCounts.size(), testCase.transcribed ? 1 : 0);
        EXPECT_EQ(dictation.phase(), DictationPhase::idle());
        // A recording that is too short ends quietly: the indicator hides and no message is left.
        if (!testCase.transcribed) {
            EXPECT_EQ(indicator.last(), QStringLiteral("hide"));
            EXPECT_FALSE(dictation.statusMessage());
        }
    }
    // The history is shared by both rounds as well, and only the longer recording added an entry.
    EXPECT_EQ(history->entries().size(), 1);
}

TEST_F(DictationDelivery, HistoryOffStillKeepsTheLastTextAndEqualRawIsNotStored)
{
    // This text already has its final form, so the finished text equals the raw one and the entry
    // leaves rawText empty.
    transcriber->result.text = QStringLiteral("Hello world");
    auto &dictation = makeController();
    dictate();
    ASSERT_EQ(history->entries().size(), 1);
    EXPECT_FALSE(history->entries()[0].rawText);

    // Switching history off stops new entries but keeps the one already stored, so the count stays
    // at 1.
    settings->setHistoryEnabled(false);
    transcriber->result.text = QStringLiteral("Second words");
    dictate();
    EXPECT_EQ(dictation.lastTranscription(), QStringLiteral("Second words"));
    EXPECT_EQ(history->entries().size(), 1);
}

TEST_F(DictationDelivery, NothingHeardShowsTheNoSpeechHint)
{
    // White space alone is trimmed to nothing and counts as no speech, not as an empty dictation
    // to deliver.
    transcriber->result.text = QStringLiteral("   ");
    auto &dictation = makeController();
    dictate();
    EXPECT_EQ(dictation.phase(), DictationPhase::idle());
    EXPECT_EQ(dictation.statusMessage(),
              QStringLiteral("No speech recognized. Try speaking a little closer to the microphone."));
    EXPECT_EQ(indicator.last(), QStringLiteral("hint:No speech recognized"));
    EXPECT_TRUE(history->entries().isEmpty());
    EXPECT_TRUE(poster.keystrokes.isEmpty());
}

TEST_F(DictationDelivery, AnEngineFailureIsShownAndLiveWordsWaitToBeCopied)
{
    settings->setLiveTyping(true);
    transcriber->canStream = true;
    // The engine can stream live words and still fail on the final transcription, so the live
    // words are all that is left.
    transcriber->error = QStringLiteral("The voice model isn't ready yet.");
    auto &dictation = makeController();
    dictation.handle(HotkeyAction::Begin);
    ASSERT_EQ(transcriber->streams.size(), 1);
    transcriber->streams[0]->push({QStringLiteral("typed so"), QStringLiteral("far")});
    settle();
    speak(1);
    dictation.handle(HotkeyAction::Commit);
    settle();

    EXPECT_EQ(dictation.phase(), DictationPhase::error(QStringLiteral("The voice model isn't ready yet.")));
    EXPECT_EQ(indicator.last(), QStringLiteral("hint:Couldn’t finish that dictation"));
    EXPECT_TRUE(dictation.lastDeliveryNeedsCopy());
    // Both parts of the pushed preview are joined and tidied like a final text: "typed so" and
    // "far" become "Typed so far".
    EXPECT_EQ(dictation.lastTranscription(), QStringLiteral("Typed so far"));
    EXPECT_EQ(dictation.wordsToCopy(), QStringLiteral("Typed so far"));
    // Words saved from a failed dictation go into the history too.
    ASSERT_EQ(history->entries().size(), 1);
    EXPECT_EQ(history->entries()[0].text, QStringLiteral("Typed so far"));
}

TEST_F(DictationDelivery, LiveTypingTypesWhileSpeakingAndOnlyTheDifferenceAtTheEnd)
{
    settings->setLiveTyping(true);
    transcriber->canStream = true;
    // The final text extends the live words, so the end has only " again" to add.
    transcriber->result.text = QStringLiteral("hello world again");
    auto &dictation = makeController();
    dictation.handle(HotkeyAction::Begin);
    ASSERT_EQ(transcriber->streams.size(), 1);
    speak(1);
    EXPECT_EQ(transcriber->streams[0]->appendedSamples, 16000u);
    // The two strings are separate parts of one preview, and both are typed.
    transcriber->streams[0]->push({QStringLiteral("hello"), QStringLiteral("world")});
    settle();
    EXPECT_EQ(poster.texts.join(QString()), QStringLiteral("Hello world"));

    dictation.handle(HotkeyAction::Commit);
    settle();
    EXPECT_GE(transcriber->streams[0]->cancelCalls, 1); // the preview is abandoned
    // Joining all typed pieces shows that nothing was typed twice: "Hello world" came while
    // speaking, and the rest after Commit.
    EXPECT_EQ(poster.texts.join(QString()), QStringLiteral("Hello world again"));
    EXPECT_TRUE(poster.keystrokes.isEmpty()); // no paste
    EXPECT_FALSE(dictation.lastDeliveryNeedsCopy());
    EXPECT_EQ(dictation.phase(), DictationPhase::idle());
}

TEST_F(DictationDelivery, LiveWordsCountAsDeliveredOnceTheDesktopHasTakenThem)
{
    settings->setLiveTyping(true);
    transcriber->canStream = true;
    transcriber->result.text = QStringLiteral("hello world again");
    // Posted text now stays undelivered until deliver() is called, as on a desktop that is slow to
    // take it.
    poster.holdsDelivery = true;
    auto &dictation = makeController();
    dictation.handle(HotkeyAction::Begin);
    speak(1);
    transcriber->streams[0]->push({QStringLiteral("hello"), QStringLiteral("world")});
    settle();
    dictation.handle(HotkeyAction::Commit);
    settle();
    // The first words are still on their way: the rest waits for them.
    EXPECT_EQ(poster.texts, QStringList{QStringLiteral("Hello world")});
    EXPECT_EQ(dictation.phase(), DictationPhase::transcribing());
    // Taking the first words lets the remainder go out at once, without a turn of the event loop.
    poster.deliver();
    EXPECT_EQ(poster.texts.join(QString()), QStringLiteral("Hello world again"));
    // The remainder has been posted but not taken, so the dictation is not finished yet.
    EXPECT_EQ(dictation.phase(), DictationPhase::transcribing());
    poster.deliver();
    EXPECT_EQ(dictation.phase(), DictationPhase::idle());
    EXPECT_FALSE(dictation.lastDeliveryNeedsCopy());
}

// Where the desktop adds the keys the user holds to every key posted, a
// paste meeting the dictation key pressed again reaches the application as
// Ctrl+Alt+V: no paste goes out while the key is held, and words whose
// paste was on its way as it went down wait for copying, never told
// delivered, while the new dictation begins.
TEST_F(DictationDelivery, APasteNeverMeetsTheDictationKeyPressedAgain)
{
    using namespace std::chrono_literals;
    // Selects the desktop behaviour described above, where held keys mix with posted ones.
    poster.postsBesideHeldKeys = false;
    settings->setHotkey(Hotkey::defaultDictationChord());
    auto &dictation = makeController();
    ASSERT_TRUE(dictation.startListening());
    const auto press = [&] {
        keyEvents.deliver({KeyEventType::KeyDown, KeyCode::D, ModifierFlag::Control | ModifierFlag::Option});
    };
    // The flags are 0 because the modifiers are let go together with the key.
    const auto release = [&] { keyEvents.deliver({KeyEventType::KeyUp, KeyCode::D, 0}); };
    // Feeding audio does not move the manual clock. Without the extra second the press would have
    // no length and would look like a tap.
    const auto holdAndSpeak = [&] {
        press();
        speak(1.0);
        clock.advance(1s);
        release();
    };
    // Collects the outcome of each delivery so far, oldest first, so a new outcome shows up as one
    // more entry.
    const auto dispatched = [&] {
        return diagnostics.valuesOf(QStringLiteral("delivery"), QStringLiteral("dispatched"));
    };

    // Pressed again while the words are worked out: the new dictation
    // records at once, and those words wait for copying once they come.
    transcriber->holdTranscriptions = true;
    holdAndSpeak();
    ASSERT_EQ(dictation.phase(), DictationPhase::transcribing());
    press();
    EXPECT_EQ(dictation.phase(), DictationPhase::recording());
    // Must be switched off before the release, or the second recording's transcription would be
    // held as well.
    transcriber->holdTranscriptions = false;
    transcriber->release();
    settle();
    EXPECT_TRUE(poster.keystrokes.isEmpty());
    EXPECT_EQ(dictation.phase(), DictationPhase::recording());
    // The first words were not pasted, because the key was down when they arrived. They are still
    // in the history.
    EXPECT_EQ(dispatched(), QStringList{QStringLiteral("false")});
    EXPECT_TRUE(dictation.lastDeliveryNeedsCopy());
    EXPECT_EQ(history->entries().size(), 1);
    speak(1.0);
    clock.advance(1s);
    release();
    settle();
    // With the key up again, the second dictation is pasted as usual.
    EXPECT_EQ(poster.keystrokes.size(), 1);
    EXPECT_EQ(dispatched(), QStringList({QStringLiteral("false"), QStringLiteral("true")}));
    EXPECT_EQ(history->entries().size(), 2);
    EXPECT_EQ(dictation.wordsToCopy(), history->entries().last().text);
    // The first words still wait, so the end of the second dictation says so.
    EXPECT_TRUE(indicator.calls.contains(QStringLiteral("hint:Dictation ready to copy")));

    // Pressed again while the paste is on its way to the desktop, past
    // dropping: the field may still read it. Ended unread, the words wait
    // for copying, and the indicator stays the new recording's.
    transcriber->holdTranscriptions = false;
    poster.holdsDelivery = true;
    holdAndSpeak();
    settle();
    // The second keystroke is posted, but the desktop has not taken it.
    ASSERT_EQ(poster.keystrokes.size(), 2);
    // The earlier hint was legitimate. Clearing the calls lets the check at the end see only what
    // follows this press.
    indicator.calls.clear();
    press();
    EXPECT_EQ(dictation.phase(), DictationPhase::recording());
    // The new press settles nothing by itself: the paste under way has no outcome yet.
    EXPECT_EQ(dispatched().size(), 2);
    poster.deliver();
    // The outcome comes through the event loop after the keys are taken, so the test waits for a
    // third entry instead of assuming when it appears.
    ASSERT_TRUE(waitForEvent([&] { return dispatched().size() == 3; }));
    EXPECT_EQ(dispatched(), QStringList({QStringLiteral("false"), QStringLiteral("true"), QStringLiteral("false")}));
    EXPECT_TRUE(dictation.lastDeliveryNeedsCopy());
    EXPECT_EQ(dictation.statusMessage(),
              QStringLiteral("Destination changed. Use Copy Last Dictation to insert your words."));
    EXPECT_FALSE(indicator.calls.contains(QStringLiteral("hint:Dictation ready to copy")));
    EXPECT_EQ(dictation.phase(), DictationPhase::recording());
}

// The chord pressed again as the paste is on its way: the words are in the
// field, and told delivered, once the field has read it, whether the new
// dictation begins before the desktop has taken the paste's keys or after,
// and whether the field reads it before the new dictation begins or after.
TEST_F(DictationDelivery, APasteTheFieldReadIsDeliveredThoughTheDictationKeyWentDownAgain)
{
    using namespace std::chrono_literals;
    // Held keys mix with posted ones here, and the paste's keys wait for deliver(). The two
    // together open the gap in which the key can go down again.
    poster.postsBesideHeldKeys = false;
    poster.holdsDelivery = true;
    settings->setHotkey(Hotkey::defaultDictationChord());
    // The hotkey manager acts on a key in a later turn than it hears it go down.
    QList<std::function<void()>> laterTurn;
    // The controller is built by hand because makeController() takes platform() as it is, where
    // both schedulers run their work at once. Here they have to be replaced first.
    DictationPlatform services = platform();
    services.scheduleHotkeyInput = [&](std::function<void()> work) { laterTurn.append(std::move(work)); };
    // A paste's delay passes only when the test lets it.
    QList<std::function<void()>> pasteDelays;
    services.scheduleRestore = [&](std::function<void()> work) { pasteDelays.append(std::move(work)); };
    controller = std::make_unique<DictationController>(*settings, *history, transcriberMaker(), authorization,
                                                       std::move(services));
    DictationController &dictation = *controller;
    ASSERT_TRUE(dictation.startListening());
    const auto key = [&](quint32 type) {
        keyEvents.deliver({type, KeyCode::D, ModifierFlag::Control | ModifierFlag::Option});
    };
    // Runs the key input queued so far. The list is emptied before the loop, so work that queues
    // more input does not change the list being walked; the new input waits for the next call.
    const auto act = [&] {
        for (const auto &work : std::exchange(laterTurn, {}))
            work();
        settle();
    };
    // Takes each delay off the list before running it, so a delay scheduled by another one is run
    // in the same pass.
    const auto passPasteDelays = [&] {
        while (!pasteDelays.isEmpty())
            pasteDelays.takeFirst()();
        settle();
    };
    const auto dispatched = [&] {
        return diagnostics.valuesOf(QStringLiteral("delivery"), QStringLiteral("dispatched"));
    };
    // beginsFirst lets the new dictation start before the desktop takes the paste's keys.
    // readFirst lets the field read the clipboard before the key goes down again.
    struct Case {
        const char *name;
        bool beginsFirst;
        bool readFirst;
    };
    const Case cases[] = {
        {"read, then the new dictation begins first", true, true},
        {"read, then the desktop takes the keys first", false, true},
        {"read once the new dictation began", true, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // The controller lives through all three cases, so the records are cleared to leave only
        // the outcome of the current one.
        diagnostics.records.clear();
        key(KeyEventType::KeyDown);
        act();
        speak(1.0);
        clock.advance(1s);
        key(KeyEventType::KeyUp);
        act();
        ASSERT_EQ(dictation.phase(), DictationPhase::transcribing());
        // handOver() plays the field reading the offered text, the proof that the paste arrived.
        if (test.readFirst)
            pasteboard.handOver();
        // The key is heard here but acted on only at the next act(), which comes before or after
        // the desktop takes the keys.
        key(KeyEventType::KeyDown);
        if (test.beginsFirst)
            act();
        poster.deliver();
        act();
        // Taken keys alone do not settle a delivery: with the text unread there is no outcome yet,
        // and the late read then makes it true.
        if (!test.readFirst) {
            EXPECT_EQ(dispatched(), QStringList());
            pasteboard.handOver();
        }
        passPasteDelays();
        EXPECT_EQ(dispatched(), QStringList{QStringLiteral("true")});
        EXPECT_FALSE(dictation.lastDeliveryNeedsCopy());
        EXPECT_EQ(dictation.phase(), DictationPhase::recording());
        // Ends the new dictation, into which nothing was spoken, and runs all that is still
        // queued, so the next case starts with the key up.
        clock.advance(1s);
        key(KeyEventType::KeyUp);
        act();
        poster.deliver();
        act();
        passPasteDelays();
    }
}

// Where the listener holds a release back a moment for an Escape it may
// still bring, it tells the release ahead: the words are worked out while the
// release waits and go as it comes, and an Escape meanwhile drops them.
TEST_F(DictationDelivery, AReleaseToldAheadIsTranscribedWhileItWaitsAndAnEscapeThenDropsTheWords)
{
    using namespace std::chrono_literals;
    settings->setHotkey(Hotkey::defaultDictationChord());
    auto &dictation = makeController();
    ASSERT_TRUE(dictation.startListening());
    // Settles after each event, so the checks see the full effect of one key before the next
    // arrives.
    const auto key = [&](quint32 type, quint16 keyCode, quint64 flags) {
        keyEvents.deliver({type, keyCode, flags});
        settle();
    };
    // Moves the audio and the clock by the same time, then sends only the early notice of the
    // release: 0.05 gives 800 samples and 50 ms.
    const auto holdAndLetGo = [&](double seconds) {
        key(KeyEventType::KeyDown, KeyCode::D, ModifierFlag::Control | ModifierFlag::Option);
        speak(seconds);
        clock.advance(std::chrono::milliseconds(qint64(seconds * 1000)));
        key(KeyEventType::KeyUpAhead, KeyCode::D, 0);
    };

    holdAndLetGo(1.0);
    // The early notice alone started the transcription, so its result is ready before the real
    // release.
    EXPECT_EQ(transcriber->transcribedSampleCounts.size(), 1);
    EXPECT_EQ(dictation.phase(), DictationPhase::transcribing());
    EXPECT_TRUE(poster.keystrokes.isEmpty()) << "nothing goes before the release itself";
    // The release itself sends the finished words without transcribing again.
    key(KeyEventType::KeyUp, KeyCode::D, 0);
    EXPECT_EQ(poster.keystrokes.size(), 1);
    EXPECT_EQ(history->entries().size(), 1);
    EXPECT_EQ(dictation.phase(), DictationPhase::idle());

    // Escape pressed with the chord still down: the desktop tells the chord's
    // release first, then Escape.
    holdAndLetGo(1.0);
    EXPECT_EQ(transcriber->transcribedSampleCounts.size(), 2);
    // Comes between the early notice and the release, when the second text is already worked out
    // but not sent.
    key(KeyEventType::KeyDown, KeyCode::Escape, ModifierFlag::Control | ModifierFlag::Option);
    key(KeyEventType::KeyUp, KeyCode::D, 0);
    // Both counts stay at 1 from the first dictation: the second text was neither pasted nor
    // stored, and it does not wait for copying either.
    EXPECT_EQ(poster.keystrokes.size(), 1);
    EXPECT_EQ(history->entries().size(), 1);
    EXPECT_EQ(dictation.phase(), DictationPhase::idle());
    EXPECT_FALSE(dictation.lastDeliveryNeedsCopy());

    // A tap ahead is no commit: nothing is worked out for it.
    holdAndLetGo(0.05);
    // Still 2 after the notice and after the release: a press of 50 ms is too short to start the
    // engine.
    EXPECT_EQ(transcriber->transcribedSampleCounts.size(), 2);
    key(KeyEventType::KeyUp, KeyCode::D, 0);
    EXPECT_EQ(transcriber->transcribedSampleCounts.size(), 2);
    EXPECT_EQ(poster.keystrokes.size(), 1);
}

// The plain text on the clipboard, empty when there is none.
QString plainText(const FakePasteboard &pasteboard)
{
    // Only the first item is looked at. If it has no plain text, value() gives an empty byte array
    // and so an empty string.
    const PasteboardContents contents = pasteboard.contents();
    return contents.items.isEmpty() ? QString()
                                    : QString::fromUtf8(contents.items[0].value(QStringLiteral("text/plain")));
}

// The chord pressed again while the first words' paste is on its way: those
// words wait for copying and the second dictation is pasted. The words told
// ready to copy are still what "Copy Last Dictation" gives, and the end of
// the second dictation tells again that they wait, until they are copied.
TEST_F(DictationDelivery, WordsReadyToCopyStayWhatCopyGivesThroughALaterDeliveredDictation)
{
    const QString readyToCopy = QStringLiteral("hint:Dictation ready to copy");
    poster.holdsDelivery = true;
    auto &dictation = makeController();
    transcriber->result.text = QStringLiteral("first words");
    // Ends with the paste posted but not taken, since the poster is holding deliveries.
    dictate();
    ASSERT_EQ(poster.keystrokes.size(), 1);
    transcriber->result.text = QStringLiteral("second words");
    dictation.handle(HotkeyAction::Begin);
    // Begin shows the indicator for the new recording. It has to stay the last call while the
    // older paste fails in the background.
    EXPECT_EQ(indicator.calls.last(), QStringLiteral("show"));
    poster.deliver();
    // Its keys taken and its delay passed unread, the paste never reached the field.
    ASSERT_TRUE(waitForEvent([&] { return dictation.lastDeliveryNeedsCopy(); }));
    EXPECT_EQ(indicator.calls.last(), QStringLiteral("show"));
    speak(1.0);
    dictation.handle(HotkeyAction::Commit);
    settle();
    poster.deliver();
    ASSERT_EQ(dictation.phase(), DictationPhase::idle());
    ASSERT_EQ(poster.keystrokes.size(), 2);

    // Every other reader sees the last text, delivered.
    EXPECT_EQ(dictation.lastTranscription(), QStringLiteral("Second words"));
    EXPECT_FALSE(dictation.lastDeliveryNeedsCopy());
    EXPECT_FALSE(dictation.statusMessage());
    EXPECT_EQ(history->entries().size(), 2);
    // Where a delivered dictation would otherwise hide the indicator, this one ends with the hint,
    // because the first words are still waiting.
    EXPECT_EQ(indicator.calls.mid(indicator.calls.size() - 2),
              (QStringList{QStringLiteral("transcribing"), readyToCopy}));
    // The words to copy and the last transcription differ here: the older, undelivered words come
    // first.
    EXPECT_EQ(dictation.wordsToCopy(), QStringLiteral("First words"));
    dictation.copyLastDictation();
    EXPECT_EQ(plainText(pasteboard), QStringLiteral("First words"));

    // Copied, they wait no more: the copy gives the last text again.
    EXPECT_EQ(dictation.wordsToCopy(), QStringLiteral("Second words"));
    // With nothing left waiting, a dictation that is delivered ends by hiding the indicator again.
    poster.holdsDelivery = false;
    transcriber->result.text = QStringLiteral("third words");
    dictate();
    EXPECT_EQ(indicator.last(), QStringLiteral("hide"));
    dictation.copyLastDictation();
    EXPECT_EQ(plainText(pasteboard), QStringLiteral("Third words"));
}

// Newer words that cannot be delivered take the place of the waiting ones;
// a dictation cancelled meanwhile ends telling that words wait; a copy the
// desktop refuses leaves them waiting, and signing out forgets them.
TEST_F(DictationDelivery, NewerUndeliveredWordsReplaceTheWaitingOnesUntilCopied)
{
    const QString readyToCopy = QStringLiteral("hint:Dictation ready to copy");
    auto &dictation = makeController();
    // Moves the caret from 5 to 9 between Begin and Commit, which blocks the paste and leaves the
    // words for copying. It is put back so the next dictation starts from the same place.
    const auto dictateWhileTheSelectionMoves = [&](const QString &text) {
        transcriber->result.text = text;
        dictation.handle(HotkeyAction::Begin);
        speak(1.0);
        focusCaret(9);
        dictation.handle(HotkeyAction::Commit);
        settle();
        focusCaret(5);
    };
    const auto cancelADictation = [&] {
        dictation.handle(HotkeyAction::Begin);
        dictation.handle(HotkeyAction::Cancel);
    };

    dictateWhileTheSelectionMoves(QStringLiteral("first words"));
    EXPECT_EQ(dictation.wordsToCopy(), QStringLiteral("First words"));
    // Only one set of words waits at a time: the second takes the place of the first.
    dictateWhileTheSelectionMoves(QStringLiteral("second words"));
    EXPECT_EQ(dictation.wordsToCopy(), QStringLiteral("Second words"));
    EXPECT_TRUE(poster.keystrokes.isEmpty());
    // A cancelled recording has no words of its own, yet it ends with the hint instead of hiding,
    // because older words still wait.
    cancelADictation();
    EXPECT_EQ(indicator.last(), readyToCopy);

    // The copy fails only for this call. The words must remain available, as the user has not
    // received them.
    pasteboard.refusesText = true;
    dictation.copyLastDictation();
    pasteboard.refusesText = false;
    EXPECT_EQ(dictation.wordsToCopy(), QStringLiteral("Second words"));
    cancelADictation();
    EXPECT_EQ(indicator.last(), readyToCopy);

    dictation.copyLastDictation();
    EXPECT_EQ(plainText(pasteboard), QStringLiteral("Second words"));
    // The successful copy ended the wait, so the same cancelled recording now just hides the
    // indicator.
    cancelADictation();
    EXPECT_EQ(indicator.last(), QStringLiteral("hide"));

    dictateWhileTheSelectionMoves(QStringLiteral("third words"));
    dictation.endAuthenticatedSession();
    EXPECT_TRUE(dictation.wordsToCopy().isEmpty());
}

TEST_F(DictationDelivery, LivePreviewNeedsACaretWithoutSelection)
{
    settings->setLiveTyping(true);
    transcriber->canStream = true;
    // Four characters are selected from position 3. Live typing would replace them, so no stream
    // is opened.
    focusCaret(3, 4);
    auto &dictation = makeController();
    dictation.handle(HotkeyAction::Begin);
    EXPECT_TRUE(transcriber->streams.isEmpty());
    dictation.handle(HotkeyAction::Cancel);

    // With no focused element there is no caret to type at, and again no stream is opened.
    accessibility.focus.remove(processIdentifier);
    dictation.handle(HotkeyAction::Begin);
    EXPECT_TRUE(transcriber->streams.isEmpty());
}

TEST_F(DictationDelivery, AnInvalidatedLiveDestinationEndsCopyOnly)
{
    settings->setLiveTyping(true);
    transcriber->canStream = true;
    auto &dictation = makeController();
    dictation.handle(HotkeyAction::Begin);
    speak(1);
    // A click during the recording may have moved the focus, so the destination taken at Begin no
    // longer holds.
    inputWatch.deliver({WatchedInput::Kind::MouseDown});
    transcriber->streams[0]->push({QStringLiteral("hello"), {}});
    dictation.handle(HotkeyAction::Commit);
    settle();

    // Neither the live words pushed after the click nor the final text are typed; the result is
    // kept for copying.
    EXPECT_TRUE(poster.texts.isEmpty());
    EXPECT_TRUE(dictation.lastDeliveryNeedsCopy());
}

TEST_F(DictationDelivery, AMovedSelectionBlocksPasteButNotLiveTyping)
{
    auto &dictation = makeController();
    dictation.handle(HotkeyAction::Begin);
    speak(1);
    // A paste needs the caret where it was at Begin. It went from 5 to 9, so the words are left
    // for copying.
    focusCaret(9);
    dictation.handle(HotkeyAction::Commit);
    settle();
    EXPECT_TRUE(dictation.lastDeliveryNeedsCopy());

    settings->setLiveTyping(true);
    transcriber->canStream = true;
    focusCaret(5);
    dictation.handle(HotkeyAction::Begin);
    speak(1);
    // The same move does not matter to live typing, whose own typing moves the caret too.
    focusCaret(9);
    dictation.handle(HotkeyAction::Commit);
    settle();
    EXPECT_FALSE(dictation.lastDeliveryNeedsCopy());
    // No preview was pushed, so the whole final text is typed at the end.
    EXPECT_EQ(poster.texts.join(QString()), QStringLiteral("Hello world"));
}

TEST_F(DictationDelivery, AResultOfAnEndedSessionIsDropped)
{
    transcriber->holdTranscriptions = true;
    auto &dictation = makeController();
    dictation.handle(HotkeyAction::Begin);
    speak(1);
    dictation.handle(HotkeyAction::Commit);
    settle();
    // The session ends while the engine is still working, so the phase goes back to idle without
    // waiting for the result.
    dictation.endAuthenticatedSession();
    EXPECT_EQ(dictation.phase(), DictationPhase::idle());
    EXPECT_EQ(indicator.last(), QStringLiteral("hide"));

    transcriber->holdTranscriptions = false;
    dictation.handle(HotkeyAction::Begin); // a new session started meanwhile
    // The old transcription finishes during the new recording. Its words must not be kept
    // anywhere, and the recording must go on undisturbed.
    transcriber->release();
    settle();
    EXPECT_TRUE(dictation.lastTranscription().isEmpty());
    EXPECT_TRUE(history->entries().isEmpty());
    EXPECT_EQ(dictation.phase(), DictationPhase::recording());
}

TEST_F(DictationDelivery, SignOutWhileTranscribingDropsTheResult)
{
    transcriber->holdTranscriptions = true;
    auto &dictation = makeController();
    dictation.handle(HotkeyAction::Begin);
    speak(1);
    dictation.handle(HotkeyAction::Commit);
    settle();
    // Authorization is withdrawn without ending the session, so the result arrives while the
    // controller still waits for it.
    authorization.authorized = false;
    transcriber->release();
    settle();

    // Dropping the result does not change the phase. It stays at transcribing until
    // endAuthenticatedSession() resets it.
    EXPECT_EQ(dictation.phase(), DictationPhase::transcribing());
    EXPECT_TRUE(dictation.lastTranscription().isEmpty());
    EXPECT_TRUE(history->entries().isEmpty());
    EXPECT_TRUE(poster.keystrokes.isEmpty());

    dictation.endAuthenticatedSession();
    EXPECT_EQ(dictation.phase(), DictationPhase::idle());
}

TEST_F(DictationDelivery, TheSettingsWindowTurnsDeliveryIntoCopyOnlyAndShowsItsBanner)
{
    transcriber->holdTranscriptions = true;
    auto &dictation = makeController();
    // Nothing is being recorded yet, so there is nothing to stop and no banner.
    dictation.stopSessionForSettings();
    EXPECT_FALSE(dictation.showSettingsStopBanner());

    dictation.handle(HotkeyAction::Begin);
    speak(1);
    dictation.stopSessionForSettings(); // commits the recording
    EXPECT_EQ(dictation.phase(), DictationPhase::transcribing());
    EXPECT_TRUE(dictation.showSettingsStopBanner());
    transcriber->release();
    settle();
    // The transcription still finishes, but opening the settings took the destination away, so the
    // words wait for copying and no paste goes out.
    EXPECT_TRUE(dictation.lastDeliveryNeedsCopy());
    EXPECT_TRUE(poster.keystrokes.isEmpty());

    using namespace std::chrono_literals;
    // The banner goes by a timer: exactly one five-second sleep is pending, and letting it pass
    // clears the banner.
    EXPECT_EQ(sleeper.fire(5s), 1);
    settle();
    EXPECT_FALSE(dictation.showSettingsStopBanner());
}

} // namespace
} // namespace vrell::testing
