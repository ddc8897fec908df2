/*
 * Drives a streaming session with a scripted decoder in place of the engine, and checks when it
 * decodes and what it returns. Samples appended to a session may trigger background previews,
 * which arrive through nextUpdate; finish then either reuses a preview that covers the whole
 * recording or decodes it all again. The sizes recorded by the decoder show which of the two
 * happened. Lengths are in samples at 16 kHz.
 */
#include "CancellableWait.h"
#include "ParakeetStreamingTranscription.h"
#include "RunBlocking.h"
#include "TranscriberError.h"
#include "WaitForEvent.h"

#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

using namespace vrell;
using namespace std::chrono_literals;

namespace {

// Stands in for the engine's decode: records every call and answers with a
// scripted text, optionally after a pause or with a failure. Like the engine
// it stops at once when its token is cancelled.
struct FakeDecoder {
    // Shared between the test and the decodes in progress; the mutex guards the call list and the
    // abort count.
    struct State {
        std::mutex mutex;
        std::vector<size_t> calls;
        int aborted = 0;
        QString text = "  hello world \n";
        bool fail = false;
        std::chrono::milliseconds delay{0};
        // The first call's pause, when it differs from the others'.
        std::optional<std::chrono::milliseconds> firstDelay;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    ParakeetStreamingTranscription::Decode function() const
    {
        // The lambda only forwards to a static coroutine, whose parameters live in its own frame.
        // Were the lambda itself the coroutine, its captured state would be gone once the lambda
        // was destroyed, even with a decode still suspended.
        return [state = state](std::vector<float> samples, CancellationToken token) {
            return decode(state, std::move(samples), std::move(token));
        };
    }

    static QCoro::Task<QString> decode(std::shared_ptr<State> state, std::vector<float> samples,
                                       CancellationToken token)
    {
        std::chrono::milliseconds delay;
        {
            std::lock_guard lock(state->mutex);
            state->calls.push_back(samples.size());
            // The call has just been recorded, so a size of 1 means this is the first one. The
            // lock ends with this block and is not held across the wait below.
            delay = state->calls.size() == 1 ? state->firstDelay.value_or(state->delay) : state->delay;
        }
        if (delay.count() > 0) {
            try {
                QCoro::Task<void> waiting = sleepFor(delay, token);
                co_await waiting;
            } catch (const CancelledError &) {
                // Only a cancellation during the pause is counted; it is passed on so that the
                // session sees the decode end as cancelled.
                std::lock_guard lock(state->mutex);
                ++state->aborted;
                throw;
            }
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

    int aborted() const
    {
        std::lock_guard lock(state->mutex);
        return state->aborted;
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
    // The minimum is a twelfth of the recording, held between 12800 samples (0.8 s) and 96000 (6
    // s): 480000 / 12 = 40000, while 16000 / 12 would be far below the floor and 5000000 / 12
    // above the ceiling.
    const std::vector<std::pair<qsizetype, qsizetype>> cases = {{0, 12800},      {16000, 12800},   {153600, 12800},
                                                                {480000, 40000}, {1152000, 96000}, {5000000, 96000}};
    for (const auto &[total, minimum] : cases)
        EXPECT_EQ(ParakeetStreamingTranscription::previewMinimumNewSamples(total), minimum) << total;
}

TEST(ParakeetStreaming, ShortRecordingIsDecodedOnlyAtTheEnd)
{
    FakeDecoder decoder;
    ParakeetStreamingTranscription session(1ms, decoder.function());
    // 8000 samples are below the 12800 needed for a preview, so many one-millisecond intervals
    // pass without a decode.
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
    // One sample short of 0.3 s (4800 samples). The duration is still reported, although the
    // decoder is not asked.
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
    // The preview was published trimmed, but finish returns the decoder's text untouched, and the
    // single recorded call shows that it came from the preview.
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
    // After finish the updates have ended, so an empty result here also shows that no blank
    // preview was left waiting.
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
    // One call for the preview and one for the first finish, which does not take the preview's
    // failure as its result. The second finish repeats the failure without decoding again.
    EXPECT_EQ(decoder.calls().size(), 2u);
}

TEST(ParakeetStreaming, PreviewInFlightAtTheEndIsAbortedUnlessItCoversTheRecording)
{
    struct Case {
        const char *name;
        size_t lateSamples;
        std::vector<size_t> decodes;
        int aborted;
    };
    const std::vector<Case> cases{
        {"audio after the preview began", 8000, {16000, 24000}, 1},
        {"no audio since", 0, {16000}, 0},
    };
    for (const Case &testCase : cases) {
        FakeDecoder decoder;
        // Long enough that waiting for it instead of aborting shows.
        decoder.state->firstDelay = testCase.aborted ? 20s : 50ms;
        ParakeetStreamingTranscription session(1ms, decoder.function());
        session.append(samples(16000));
        // The preview must have started before more audio arrives; otherwise it could cover all
        // 24000 samples and there would be nothing to abort.
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return !decoder.calls().empty(); })) << testCase.name;
        session.append(samples(testCase.lateSamples));
        const Transcription result = runBlocking(session.finish());
        EXPECT_EQ(result.text, "  hello world \n") << testCase.name;
        EXPECT_EQ(decoder.calls(), testCase.decodes) << testCase.name;
        EXPECT_EQ(decoder.aborted(), testCase.aborted) << testCase.name;
    }
}

TEST(ParakeetStreaming, ConcurrentFinishesDecodeOnceAndLateSamplesAreIgnored)
{
    FakeDecoder decoder;
    decoder.state->delay = 20ms;
    // With an interval of an hour no preview gets in the way, so the one decode belongs to finish.
    ParakeetStreamingTranscription session(1h, decoder.function());
    session.append(samples(6000));
    auto first = session.finish();
    // The first finish has closed the recording as soon as it was called, before it is awaited, so
    // these samples count neither in the decode nor in the duration of 6000 / 16000 = 0.375 s.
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
    // Gives the preview time to begin; its 30 ms pause is meant to outlast this, so that finish
    // and cancel meet work in progress.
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
    // So short a recording would finish with empty text and no decode, yet the cancellation has to
    // win over that shortcut.
    session.append(samples(4000));
    runBlocking(session.cancel());
    EXPECT_THROW(runBlocking(session.finish()), CancelledError);
    EXPECT_TRUE(decoder.calls().empty());
}
