#include "CancellableWait.h"
#include "ParakeetStreamingTranscription.h"
#include "RunBlocking.h"
#include "TranscriberError.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

using namespace vrell;
using namespace std::chrono_literals;

namespace {

// Stands in for the engine's decode: records every call and answers with a
// scripted text, optionally after a pause or with a failure.
struct FakeDecoder {
    struct State {
        std::mutex mutex;
        std::vector<size_t> calls;
        QString text = "  hello world \n";
        bool fail = false;
        std::chrono::milliseconds delay{0};
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    ParakeetStreamingTranscription::Decode function() const
    {
        return [state = state](std::vector<float> samples) { return decode(state, std::move(samples)); };
    }

    static QCoro::Task<QString> decode(std::shared_ptr<State> state, std::vector<float> samples)
    {
        {
            std::lock_guard lock(state->mutex);
            state->calls.push_back(samples.size());
        }
        if (state->delay.count() > 0) {
            QCoro::Task<void> waiting = sleepFor(state->delay, CancellationToken());
            co_await waiting;
        }
        if (state->fail)
            throw TranscriberError::notReady();
        co_return state->text;
    }

    std::vector<size_t> calls() const
    {
        std::lock_guard lock(state->mutex);
        return state->calls;
    }
};

std::vector<float> samples(size_t count)
{
    return std::vector<float>(count, 0.1f);
}

void spinFor(std::chrono::milliseconds duration)
{
    runBlocking(sleepFor(duration, CancellationToken()));
}

} // namespace

TEST(ParakeetStreaming, MinimumNewAudioGrowsWithTheRecording)
{
    const std::vector<std::pair<qsizetype, qsizetype>> cases = {{0, 12800},      {16000, 12800},   {153600, 12800},
                                                                {480000, 40000}, {1152000, 96000}, {5000000, 96000}};
    for (const auto &[total, minimum] : cases)
        EXPECT_EQ(ParakeetStreamingTranscription::previewMinimumNewSamples(total), minimum) << total;
}

TEST(ParakeetStreaming, ShortRecordingIsDecodedOnlyAtTheEnd)
{
    FakeDecoder decoder;
    ParakeetStreamingTranscription session(1ms, decoder.function());
    session.append(samples(8000));
    spinFor(20ms);
    EXPECT_TRUE(decoder.calls().empty());
    const Transcription result = runBlocking(session.finish());
    EXPECT_EQ(result.text, "  hello world \n");
    EXPECT_EQ(decoder.calls(), std::vector<size_t>{8000});
    EXPECT_DOUBLE_EQ(result.audioDuration, 0.5);
    EXPECT_FLOAT_EQ(result.confidence, 1.0f);
    EXPECT_TRUE(result.segments.isEmpty());
    EXPECT_EQ(runBlocking(session.nextUpdate()), std::nullopt);
}

TEST(ParakeetStreaming, VeryShortRecordingGivesEmptyTextWithoutDecoding)
{
    FakeDecoder decoder;
    ParakeetStreamingTranscription session(1ms, decoder.function());
    session.append(samples(4799));
    const Transcription result = runBlocking(session.finish());
    EXPECT_EQ(result.text, "");
    EXPECT_FLOAT_EQ(result.confidence, 1.0f);
    EXPECT_DOUBLE_EQ(result.audioDuration, 4799.0 / 16000);
    EXPECT_TRUE(decoder.calls().empty());
}

TEST(ParakeetStreaming, PreviewIsPublishedTrimmedAndReusedByFinish)
{
    FakeDecoder decoder;
    ParakeetStreamingTranscription session(1ms, decoder.function());
    session.append(samples(16000));
    const std::optional<LiveTranscript> preview = runBlocking(session.nextUpdate());
    ASSERT_TRUE(preview.has_value());
    EXPECT_EQ(*preview, (LiveTranscript{"", "hello world"}));

    const Transcription result = runBlocking(session.finish());
    EXPECT_EQ(result.text, "  hello world \n");
    EXPECT_EQ(decoder.calls(), std::vector<size_t>{16000});
}

TEST(ParakeetStreaming, WhiteSpacePreviewIsRememberedButNotPublished)
{
    FakeDecoder decoder;
    decoder.state->text = " \n ";
    ParakeetStreamingTranscription session(1ms, decoder.function());
    session.append(samples(16000));
    spinFor(30ms);
    EXPECT_EQ(decoder.calls(), std::vector<size_t>{16000});
    const Transcription result = runBlocking(session.finish());
    EXPECT_EQ(result.text, " \n ");
    EXPECT_EQ(decoder.calls().size(), 1u);
    EXPECT_EQ(runBlocking(session.nextUpdate()), std::nullopt);
}

TEST(ParakeetStreaming, FailedPreviewIsSilentAndTheSameAudioIsNotRetried)
{
    FakeDecoder decoder;
    decoder.state->fail = true;
    ParakeetStreamingTranscription session(1ms, decoder.function());
    session.append(samples(16000));
    spinFor(30ms);
    EXPECT_EQ(decoder.calls(), std::vector<size_t>{16000});
    EXPECT_THROW(runBlocking(session.finish()), TranscriberError);
    EXPECT_THROW(runBlocking(session.finish()), TranscriberError);
    EXPECT_EQ(decoder.calls().size(), 2u);
}

TEST(ParakeetStreaming, ConcurrentFinishesDecodeOnceAndLateSamplesAreIgnored)
{
    FakeDecoder decoder;
    decoder.state->delay = 20ms;
    ParakeetStreamingTranscription session(1h, decoder.function());
    session.append(samples(6000));
    auto first = session.finish();
    session.append(samples(6000));
    auto second = session.finish();
    const Transcription a = runBlocking(std::move(first));
    const Transcription b = runBlocking(std::move(second));
    EXPECT_EQ(a.text, b.text);
    EXPECT_DOUBLE_EQ(a.audioDuration, 6000.0 / 16000);
    EXPECT_EQ(decoder.calls(), std::vector<size_t>{6000});
}

TEST(ParakeetStreaming, CancelWaitsForBackgroundWorkAndFailsAPendingFinish)
{
    FakeDecoder decoder;
    decoder.state->delay = 30ms;
    ParakeetStreamingTranscription session(1ms, decoder.function());
    session.append(samples(16000));
    spinFor(5ms);
    auto pending = session.finish();
    runBlocking(session.cancel());
    EXPECT_THROW(runBlocking(std::move(pending)), CancelledError);
    EXPECT_THROW(runBlocking(session.finish()), CancelledError);
    EXPECT_EQ(runBlocking(session.nextUpdate()), std::nullopt);
    session.append(samples(16000));
}

TEST(ParakeetStreaming, CancelBeforeFinishMakesFinishFail)
{
    FakeDecoder decoder;
    ParakeetStreamingTranscription session(1ms, decoder.function());
    session.append(samples(4000));
    runBlocking(session.cancel());
    EXPECT_THROW(runBlocking(session.finish()), CancelledError);
    EXPECT_TRUE(decoder.calls().empty());
}
