#include "DictationControllerFixture.h"
#include "WaitForEvent.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

using namespace std::chrono_literals;
using DictationSupersede = DictationControllerTest;

// The recorded lengths of the history's entries, oldest first.
QList<double> keptDurations(const HistoryStore &history)
{
    QList<double> durations;
    for (const HistoryEntry &entry : history.entries())
        durations.prepend(entry.duration);
    return durations;
}

// A dictation begun while the last ones are still transcribed records at
// once; each earlier one is transcribed and kept, in the order spoken, however
// the engine's answers come back and whatever its live preview still does.
TEST_F(DictationSupersede, EveryDictationBegunWhileEarlierOnesAreTranscribedIsKeptInTheOrderSpoken)
{
    struct Case {
        const char *name;
        // How long the transcriptions of the first and the second take.
        std::chrono::milliseconds first;
        std::chrono::milliseconds second;
        // How long ending each live preview takes; none without live typing.
        std::optional<std::chrono::milliseconds> previewEnds;
    };
    const QList<Case> cases{
        {"a slow engine answering in turn", 300ms, 400ms, std::nullopt},
        {"the second answered before the first", 600ms, 50ms, std::nullopt},
        {"begun while the live preview ends", 0ms, 0ms, 20ms},
        {"begun while a slow live preview ends", 0ms, 0ms, 150ms},
        {"a slow engine behind a slow live preview", 200ms, 50ms, 150ms},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        history->clear();
        transcriber->transcribedSampleCounts.clear();
        transcriber->transcriptionsEnded = 0;
        settings->setLiveTyping(testCase.previewEnds.has_value());
        transcriber->canStream = testCase.previewEnds.has_value();
        transcriber->streamCancelTakes = testCase.previewEnds.value_or(0ms);
        auto &dictation = makeController();

        const auto hold = [&](double seconds, std::chrono::milliseconds transcriptionTakes) {
            dictation.handle(HotkeyAction::Begin);
            ASSERT_EQ(dictation.phase(), DictationPhase::recording());
            speak(seconds);
            transcriber->takes = transcriptionTakes;
            dictation.handle(HotkeyAction::Commit);
        };
        hold(1, testCase.first);
        hold(2, testCase.second);
        hold(3, 0ms);
        // Every live preview's end has come too: nothing of the case is left running.
        ASSERT_TRUE(waitForEvent([&] {
            return dictation.phase() == DictationPhase::idle()
                && transcriber->transcriptionsEnded == transcriber->transcribedSampleCounts.size()
                && std::all_of(transcriber->streams.cbegin(), transcriber->streams.cend(),
                               [](const auto &stream) { return stream->cancelsEnded == stream->cancelCalls; });
        }));
        settle();

        EXPECT_EQ(keptDurations(*history), QList<double>({1.0, 2.0, 3.0}));
        EXPECT_EQ(dictation.phase(), DictationPhase::idle());
        controller.reset();
    }
}

// Words already worked out for a release the listener still holds back are
// kept too when the key goes down again before that release is told.
TEST_F(DictationSupersede, WordsWorkedOutAheadOfTheirReleaseAreKeptWhenTheKeyGoesDownAgain)
{
    settings->setHotkey(Hotkey::defaultDictationChord());
    auto &dictation = makeController();
    ASSERT_TRUE(dictation.startListening());
    keyEvents.deliver({KeyEventType::KeyDown, KeyCode::D, ModifierFlag::Control | ModifierFlag::Option});
    speak(1);
    clock.advance(1s);
    keyEvents.deliver({KeyEventType::KeyUpAhead, KeyCode::D, 0});
    settle();
    ASSERT_EQ(dictation.phase(), DictationPhase::transcribing());
    ASSERT_TRUE(history->entries().isEmpty());

    dictation.handle(HotkeyAction::Begin);
    EXPECT_EQ(dictation.phase(), DictationPhase::recording());
    EXPECT_EQ(keptDurations(*history), QList<double>{1.0});
    EXPECT_TRUE(dictation.lastDeliveryNeedsCopy());
    EXPECT_EQ(dictation.wordsToCopy(), history->entries().first().text);
    EXPECT_TRUE(poster.keystrokes.isEmpty());
}

TEST_F(DictationSupersede, SigningOutDropsEveryTranscriptionStillRunning)
{
    transcriber->holdTranscriptions = true;
    auto &dictation = makeController();
    for (double seconds : {1.0, 2.0}) {
        dictation.handle(HotkeyAction::Begin);
        speak(seconds);
        dictation.handle(HotkeyAction::Commit);
    }
    dictation.handle(HotkeyAction::Begin);
    dictation.endAuthenticatedSession();
    transcriber->release();
    settle();

    EXPECT_TRUE(history->entries().isEmpty());
    EXPECT_TRUE(dictation.lastTranscription().isEmpty());
    EXPECT_FALSE(dictation.lastDeliveryNeedsCopy());
}

} // namespace
} // namespace vrell::testing
