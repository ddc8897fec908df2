#include "App/LivePreview.h"
#include "App/DeliveryGate.h"
#include "Audio/AudioRecorder.h"
#include "DictationControllerFixture.h"
#include "Injection/TextInjector.h"
#include "RunBlocking.h"
#include "WaitForEvent.h"

#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

// A live preview typing through the key-poster double, behind a delivery
// gate opened at the focused caret; revisions are upper-cased as "polish".
class LivePreviewTest : public DictationServicesTest {
public:
    void SetUp() override
    {
        DictationServicesTest::SetUp();
        transcriber->canStream = true;
        gate = std::make_unique<DeliveryGate>(
            DeliveryGate::Services{workspace, accessibility, permissions, inputWatch, authorization, *settings, poster},
            [] { return true; });
        gate->open();
        live = std::make_unique<LivePreview>(poster, injector, *gate,
                                             [](const QString &text) { return text.toUpper(); });
    }

    void TearDown() override
    {
        live.reset();
        gate.reset();
        DictationServicesTest::TearDown();
    }

    FakeStreamingTranscription &stream() { return *transcriber->streams.last(); }
    // Whether the final words got there, as the preview says once they are in place.
    std::optional<bool> complete(const QString &text)
    {
        std::optional<bool> delivered;
        live->complete(text, [&delivered](bool placed) { delivered = placed; });
        settle();
        // A paste of them is in place once the destination has read it.
        if (!delivered) {
            pasteboard.handOver();
            waitForEvent([&delivered] { return delivered.has_value(); });
        }
        return delivered;
    }

    AudioRecorder recorder{audio};
    TextInjector injector{pasteboard, poster, workspace};
    std::unique_ptr<DeliveryGate> gate;
    std::unique_ptr<LivePreview> live;
};

TEST_F(LivePreviewTest, TypesEachPolishedRevisionAndFeedsTheRecording)
{
    ASSERT_TRUE(live->start(*transcriber, recorder));
    EXPECT_TRUE(live->isRunning());
    recorder.start(std::nullopt);
    speak(1);
    EXPECT_EQ(stream().appendedSamples, 16000u);

    stream().push({QStringLiteral("hello"), QStringLiteral("word")});
    settle();
    EXPECT_EQ(live->typed(), QStringLiteral("HELLO WORD"));
    stream().push({QStringLiteral("hello world"), {}});
    settle();
    EXPECT_EQ(live->typed(), QStringLiteral("HELLO WORLD"));
    EXPECT_EQ(poster.texts, (QStringList{QStringLiteral("HELLO WORD"), QStringLiteral("LD")}));
    EXPECT_EQ(poster.keystrokes.size(), 1); // one backspace for the revised "D"

    // Once revising stopped, the final words replace the live->
    const auto running = live->stopRevising();
    EXPECT_EQ(running, transcriber->streams.last());
    stream().push({QStringLiteral("ignored"), {}});
    settle();
    EXPECT_EQ(live->typed(), QStringLiteral("HELLO WORLD"));
    runBlocking(LivePreview::end(running));
    EXPECT_EQ(stream().cancelCalls, 1);
    EXPECT_EQ(complete(QStringLiteral("Hello world!")), true);
    EXPECT_EQ(live->typed(), QStringLiteral("Hello world!"));
    recorder.stop();
}

TEST_F(LivePreviewTest, AClosedGateStopsTypingAndTheFinalWordsWaitToBeCopied)
{
    live->start(*transcriber, recorder);
    stream().push({QStringLiteral("hello"), {}});
    settle();
    inputWatch.deliver({WatchedInput::Kind::MouseDown});
    stream().push({QStringLiteral("hello there"), {}});
    settle();
    EXPECT_EQ(live->typed(), QStringLiteral("HELLO"));
    live->erase();
    EXPECT_EQ(complete(QStringLiteral("Hello there")), false);
    EXPECT_EQ(poster.texts, QStringList{QStringLiteral("HELLO")});
    EXPECT_TRUE(poster.keystrokes.isEmpty());

    // It stays frozen for its recording even where the gate opens again.
    gate->open();
    stream().push({QStringLiteral("hello there again"), {}});
    settle();
    EXPECT_EQ(live->typed(), QStringLiteral("HELLO"));
    EXPECT_EQ(complete(QStringLiteral("Hello there again")), false);

    live->reset();
    live->start(*transcriber, recorder);
    stream().push({QStringLiteral("new"), {}});
    settle();
    EXPECT_EQ(live->typed(), QStringLiteral("NEW"));
}

// Where posted keys would carry the held dictation chord (Wayland), nothing
// is typed while it is down: a hands-free lock types the newest revision,
// and a release that commits leaves it to the final words.
TEST_F(LivePreviewTest, WhereHeldKeysWouldJoinTheTypedOnesRevisionsWaitForTheRelease)
{
    poster.postsBesideHeldKeys = false;
    live->start(*transcriber, recorder);
    live->setKeysHeld(true);
    stream().push({QStringLiteral("hello"), {}});
    stream().push({QStringLiteral("hello there"), {}});
    settle();
    EXPECT_TRUE(poster.texts.isEmpty());
    live->setKeysHeld(false);
    EXPECT_EQ(poster.texts, QStringList{QStringLiteral("HELLO THERE")});
    stream().push({QStringLiteral("hello there again"), {}});
    settle();
    EXPECT_EQ(live->typed(), QStringLiteral("HELLO THERE AGAIN"));

    live->reset();
    poster.texts.clear();
    live->start(*transcriber, recorder);
    live->setKeysHeld(true);
    stream().push({QStringLiteral("held"), {}});
    settle();
    runBlocking(LivePreview::end(live->stopRevising()));
    EXPECT_TRUE(poster.texts.isEmpty());
    EXPECT_EQ(complete(QStringLiteral("Held to the end.")), true);
    EXPECT_EQ(poster.texts, QStringList{QStringLiteral("Held to the end.")});

    // Where they do not (X11), revisions are typed while the key is down.
    live->reset();
    poster.texts.clear();
    poster.postsBesideHeldKeys = true;
    live->start(*transcriber, recorder);
    live->setKeysHeld(true);
    stream().push({QStringLiteral("typed"), {}});
    settle();
    EXPECT_EQ(poster.texts, QStringList{QStringLiteral("TYPED")});
}

TEST_F(LivePreviewTest, EraseDeletesWhatWasTypedAndResetEndsThePreview)
{
    live->erase(); // nothing runs yet
    EXPECT_TRUE(poster.keystrokes.isEmpty());

    live->start(*transcriber, recorder);
    stream().push({QStringLiteral("ok"), {}});
    settle();
    live->erase();
    EXPECT_EQ(poster.keystrokes.size(), 2);
    EXPECT_TRUE(live->typed().isEmpty());

    stream().push({QStringLiteral("again"), {}});
    settle();
    live->reset();
    settle();
    EXPECT_FALSE(live->isRunning());
    EXPECT_TRUE(live->typed().isEmpty());
    EXPECT_EQ(transcriber->streams.last()->cancelCalls, 1);
}

TEST_F(LivePreviewTest, NothingStartsWithoutALiveTranscript)
{
    transcriber->canStream = false;
    EXPECT_FALSE(live->start(*transcriber, recorder));
    EXPECT_FALSE(live->isRunning());
}

} // namespace
} // namespace vrell::testing
