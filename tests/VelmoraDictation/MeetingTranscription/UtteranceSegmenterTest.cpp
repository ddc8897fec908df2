/*
 * Drives the segmenter with synthetic runs of samples, each with a start time in seconds and one
 * speech probability, and checks the utterances that come back. Runs are cut into frames, frames
 * at or above the threshold are speech, and an utterance closes after a long enough pause, at a
 * gap in time, at its longest length or on flush. Both append and flush return what they complete,
 * so a test has to look at the right one. State carries over from run to run, so the order of the
 * calls matters.
 */
#include "MeetingTranscription/UtteranceSegmenter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace vrell {
namespace {

using Utterance = UtteranceSegmenter::Utterance;

constexpr double rate = 16000;
constexpr int frame = 512;
// Times add up run by run, so they may differ from the computed ones in the last bits.
constexpr double timeTolerance = 1e-9;
const double nan = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// Appends `frames` segmenter frames of one probability, contiguous with what
// came before, one frame per call; gives every utterance completed.
struct Feeder {
    std::vector<Utterance> frames(int count, float probability, float level = 0.5f)
    {
        std::vector<Utterance> completed;
        for (int index = 0; index < count; ++index) {
            // The time is computed from the sample count rather than summed, so no rounding error
            // builds up over hundreds of frames and consecutive runs stay contiguous.
            std::vector<Utterance> made = segmenter.append(std::vector<float>(frame, level), double(position) / rate,
                                                           probability);
            completed.insert(completed.end(), made.begin(), made.end());
            position += frame;
        }
        return completed;
    }

    // First member, so that Feeder{UtteranceSegmenter(configuration)} fills it and leaves position
    // at 0. Such a configuration must keep 16000 Hz and 512-sample frames, which frames() takes
    // for granted.
    UtteranceSegmenter segmenter;
    // Start of the next run in samples. It moves on through quiet frames and splits as well, so
    // expected times are counted from the first frame fed.
    long long position = 0;
};

TEST(UtteranceSegmenterTest, SanitisesItsConfiguration)
{
    using Configuration = UtteranceSegmenter::Configuration;
    // Changes one default configuration and gives it back as the segmenter's constructor has
    // corrected it, so each check below sees the effect of a single setting.
    auto with = [](auto change) {
        Configuration configuration;
        change(configuration);
        return UtteranceSegmenter(configuration).configuration();
    };
    // Values that are not finite have no nearest limit to move to here: even an infinity gives the
    // default, while finite values out of range are clamped.
    const Configuration unusable = with([](Configuration &c) {
        c.speechThreshold = float(nan);
        c.silenceDuration = infinity;
        c.minimumSpeechDuration = -infinity;
        c.maximumUtteranceDuration = nan;
        c.quietSearchDuration = infinity;
        c.frameDuration = nan;
    });
    EXPECT_EQ(unusable, Configuration{});

    // Below 10 Hz one sample outlasts the longest frame: such a rate is refused.
    for (const int refused : {9, 1, 0, -8000})
        EXPECT_THROW(with([refused](Configuration &c) { c.sampleRate = refused; }), std::invalid_argument) << refused;
    // At 10 Hz the shortest frame, one sample, and the longest, 0.1 s, are the same, so the
    // default frame duration is raised to 0.1. At 9 Hz a sample lasts 0.111 s and no frame length
    // fits.
    const Configuration slowest = with([](Configuration &c) { c.sampleRate = 10; });
    EXPECT_EQ(slowest.sampleRate, 10);
    EXPECT_EQ(slowest.frameDuration, 0.1) << "one sample period is the shortest frame";
    EXPECT_EQ(with([](Configuration &c) { c.sampleRate = 500000; }).sampleRate, 192000);
    EXPECT_EQ(with([](Configuration &c) { c.frameDuration = 1; }).frameDuration, 0.1);
    EXPECT_EQ(with([](Configuration &c) { c.frameDuration = 0; }).frameDuration, 1 / rate);
    // Speech and search durations are cut to 20 s, which is also the default longest utterance.
    EXPECT_EQ(with([](Configuration &c) { c.minimumSpeechDuration = 50; }).minimumSpeechDuration, 20);
    EXPECT_EQ(with([](Configuration &c) { c.quietSearchDuration = 30; }).quietSearchDuration, 20);
    EXPECT_EQ(with([](Configuration &c) { c.silenceDuration = -3; }).silenceDuration, 1 / rate);
    EXPECT_EQ(with([](Configuration &c) { c.silenceDuration = 500; }).silenceDuration, 120);
    // An utterance has to hold at least one frame, so 0.01 s is raised to the default frame of 512
    // / 16000 = 0.032 s.
    EXPECT_EQ(with([](Configuration &c) { c.maximumUtteranceDuration = 0.01; }).maximumUtteranceDuration, 0.032);
    EXPECT_EQ(with([](Configuration &c) { c.speechThreshold = -1; }).speechThreshold, 0);
    EXPECT_EQ(with([](Configuration &c) { c.speechThreshold = 2; }).speechThreshold, 1);

    Configuration tinyFrames;
    tinyFrames.frameDuration = 0;
    // A frame duration of 0 becomes one sample period, 1 / 16000 s, so a frame is never empty.
    EXPECT_EQ(UtteranceSegmenter(tinyFrames).frameSampleCount(), 1);
}

TEST(UtteranceSegmenterTest, DerivesTheSampleCountsOfThePipelineSettings)
{
    // At 16000 Hz the defaults come to 0.032 s for a frame, 20 s for the longest utterance, 0.12 s
    // of speech, 0.6 s of silence and 3 s of quiet search. The frame counts in the other tests
    // rest on these numbers.
    const UtteranceSegmenter segmenter;
    EXPECT_EQ(segmenter.frameSampleCount(), 512);
    EXPECT_EQ(segmenter.maximumSampleCount(), 320000);
    EXPECT_EQ(segmenter.minimumSpeechSampleCount(), 1920);
    EXPECT_EQ(segmenter.silenceSampleCount(), 9600);
    EXPECT_EQ(segmenter.quietSearchSampleCount(), 48000);
}

TEST(UtteranceSegmenterTest, NeedsEnoughSpeechAndAFullPause)
{
    const struct {
        int speechFrames;
        int quietFrames;
        std::size_t utterances;
    } cases[] = {
        {3, 19, 0}, // 1536 samples of speech: under 1920
        {4, 19, 1}, // 2048
        {4, 18, 0}, // 9216 quiet samples keep it open
    };
    for (const auto &test : cases) {
        Feeder feeder;
        EXPECT_TRUE(feeder.frames(test.speechFrames, 0.9f).empty());
        const std::vector<Utterance> made = feeder.frames(test.quietFrames, 0.1f);
        ASSERT_EQ(made.size(), test.utterances) << test.speechFrames << " " << test.quietFrames;
        if (!made.empty()) {
            EXPECT_EQ(made[0].samples.size(), std::size_t(test.speechFrames * frame));
            EXPECT_NEAR(made[0].start, 0, timeTolerance);
            // The quiet frames that close the utterance are not part of it: four speech frames end
            // at 2048 / 16000 = 0.128 s, though the utterance is only returned 19 frames later.
            EXPECT_NEAR(made[0].end, test.speechFrames * frame / rate, timeTolerance)
                << "ends with its last speech frame";
        }
    }
}

TEST(UtteranceSegmenterTest, KeepsAShortPauseInsideTheUtterance)
{
    Feeder feeder;
    feeder.frames(10, 0.1f);
    feeder.frames(4, 0.9f);
    // Eighteen quiet frames stay one short of closing the utterance. Their level of 0 marks them,
    // so that they can be found again among the samples of the result.
    EXPECT_TRUE(feeder.frames(18, 0.1f, 0.0f).empty());
    // A probability exactly at the threshold resumes the speech and starts the count of quiet
    // frames over; the next 19 then close the utterance.
    feeder.frames(4, 0.5f);
    const std::vector<Utterance> made = feeder.frames(19, 0.1f);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_NEAR(made[0].start, 10 * frame / rate, timeTolerance) << "quiet before speech is left out";
    EXPECT_EQ(made[0].samples.size(), std::size_t((4 + 18 + 4) * frame));
    EXPECT_EQ(made[0].samples[4 * frame], 0.0f) << "the pause's samples are part of it";
    // Ten quiet frames and 26 frames of utterance end at 36 * 512 / 16000 = 1.152 s.
    EXPECT_NEAR(made[0].end, (10 + 26) * frame / rate, timeTolerance);
}

TEST(UtteranceSegmenterTest, SplitsLongSpeechAtTheLatestQuietestFrame)
{
    Feeder constant;
    // The longest utterance is 625 frames of 512 samples, exactly 320000. With equal probabilities
    // the latest frame wins, so the split falls at the very end and the other 156 frames open the
    // next utterance.
    std::vector<Utterance> made = constant.frames(625 + 156, 0.9f); // 25 s minus a partial frame
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].samples.size(), 320000u);
    EXPECT_NEAR(made[0].start, 0, timeTolerance);
    EXPECT_NEAR(made[0].end, 20, timeTolerance);
    made = constant.segmenter.flush();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_NEAR(made[0].start, 20, timeTolerance);
    EXPECT_EQ(made[0].samples.size(), 156u * frame);

    // The quietest frame in the window from 17 s to 20 s ends at 18 s.
    Feeder dip;
    // 18 * 16000 / 512 is 562.5, cut to 562, less one: 561 frames come before the dip, which is
    // the 562nd. At 0.6 the dip is still speech, so it is chosen as the least probable frame and
    // not as a pause.
    const int framesTo18s = int(18 * rate / frame) - 1; // the dip is the frame ending at 17.984 s
    dip.frames(framesTo18s, 0.9f);
    dip.frames(1, 0.6f);
    // The remaining 63 frames bring the total to 625 and force the split. It goes back to the dip,
    // so those 63 frames start the next utterance at 17.984 s.
    made = dip.frames(625 - framesTo18s - 1, 0.9f);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_NEAR(made[0].end, (framesTo18s + 1) * frame / rate, timeTolerance);
    EXPECT_EQ(made[0].samples.size(), std::size_t((framesTo18s + 1) * frame));
    made = dip.segmenter.flush();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_NEAR(made[0].start, (framesTo18s + 1) * frame / rate, timeTolerance);
}

TEST(UtteranceSegmenterTest, DropsQuietFramesAfterTheSplitPoint)
{
    UtteranceSegmenter::Configuration configuration;
    configuration.maximumUtteranceDuration = 1.024; // 32 frames
    configuration.quietSearchDuration = 0.256; // the last 8
    Feeder feeder{UtteranceSegmenter(configuration)};
    feeder.frames(26, 0.9f);
    feeder.frames(1, 0.2f); // the quietest, 27th
    feeder.frames(4, 0.4f);
    // The 32nd frame reaches the limit. The search covers frames 25 to 32 and picks the 27th, at
    // 0.2, over the later ones at 0.4.
    const std::vector<Utterance> made = feeder.frames(1, 0.9f);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].samples.size(), 27u * frame) << "the split frame goes with the first part";
    // Behind the split come four quiet frames and one speech frame. Only the last counts as
    // speech, and its 512 samples are under the 1920 needed.
    const std::vector<Utterance> rest = feeder.segmenter.flush();
    EXPECT_TRUE(rest.empty()) << "one speech frame is too little";
}

TEST(UtteranceSegmenterTest, ChecksContinuityAgainstTheLastRun)
{
    const struct {
        const char *name;
        double offsetInSamples;
        std::size_t utterancesAtTheRun;
        // Start expected of the second run when it is taken, or 0 when it is ignored. One sample
        // early it counts from the end of the first run, 4096 / 16000, and not from its own stated
        // time.
        double laterStart;
    } cases[] = {
        {"one sample early: contiguous, timed from the end", -1, 0, 4096 / rate},
        {"two samples early: ignored", -2, 0, 0},
        {"two samples late: a gap", 2, 1, (4096 + 2) / rate},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        UtteranceSegmenter segmenter;
        ASSERT_TRUE(segmenter.append(std::vector<float>(4096, 0.5f), 0, 0.9f).empty());
        // Two samples late, the run breaks the utterance: the first 4096 samples are returned here
        // at once and the run opens another one.
        const std::vector<Utterance> atRun = segmenter.append(std::vector<float>(4096, 0.5f),
                                                              (4096 + test.offsetInSamples) / rate, 0.9f);
        EXPECT_EQ(atRun.size(), test.utterancesAtTheRun);
        const std::vector<Utterance> flushed = segmenter.flush();
        ASSERT_EQ(flushed.size(), 1u);
        if (test.laterStart > 0) {
            // One sample is 62.5 microseconds, far above the tolerance, so this tells the two ways
            // of timing the run apart.
            EXPECT_NEAR(flushed.back().end, test.laterStart + 4096 / rate, timeTolerance);
        } else {
            EXPECT_EQ(flushed.back().samples.size(), 4096u);
        }
    }
}

TEST(UtteranceSegmenterTest, IgnoresUnusableRuns)
{
    UtteranceSegmenter segmenter;
    // This run covers 1.0 s to 1.256 s and leaves an utterance open with 4096 samples. Had one of
    // the runs at 5.0 s below been taken, the gap would have returned that utterance.
    ASSERT_TRUE(segmenter.append(std::vector<float>(4096, 0.5f), 1.0, 0.9f).empty());
    std::vector<float> withNaN(512, 0.5f);
    withNaN[7] = float(nan);
    EXPECT_TRUE(segmenter.append(withNaN, 5.0, 0.9f).empty());
    EXPECT_TRUE(segmenter.append({}, 5.0, 0.9f).empty());
    EXPECT_TRUE(segmenter.append(std::vector<float>(512, 0.5f), 5.0, float(nan)).empty());
    EXPECT_TRUE(segmenter.append(std::vector<float>(512, 0.5f), -1.0, 0.9f).empty());
    EXPECT_TRUE(segmenter.append(std::vector<float>(512, 0.5f), infinity, 0.9f).empty());
    // The NaN run left the last end alone: a run from 1.256 s still continues
    // the open utterance instead of being refused as overlapping.
    EXPECT_TRUE(segmenter.append(std::vector<float>(4096, 0.5f), 1.256, 0.9f).empty());
    const std::vector<Utterance> made = segmenter.flush();
    ASSERT_EQ(made.size(), 1u);
    // Both good runs of 4096 samples are in one utterance, so nothing between them closed it or
    // added to it.
    EXPECT_EQ(made[0].samples.size(), 8192u);
    // Negative zero counts as zero.
    UtteranceSegmenter fresh;
    EXPECT_TRUE(fresh.append(std::vector<float>(2048, 0.5f), -0.0, 0.9f).empty());
    ASSERT_EQ(fresh.flush().size(), 1u);
}

TEST(UtteranceSegmenterTest, CountsAProbabilityAtTheThresholdAsSpeech)
{
    UtteranceSegmenter segmenter;
    // Four frames of 512 samples are 2048, just enough to pass the minimum of 1920, so the flush
    // depends only on whether the frames count as speech.
    segmenter.append(std::vector<float>(2048, 0.5f), 0, 0.5f);
    EXPECT_EQ(segmenter.flush().size(), 1u);
    UtteranceSegmenter::Configuration everything;
    // The threshold is clamped to 0, which a probability of 0 reaches, so even silence counts as
    // speech.
    everything.speechThreshold = -1;
    UtteranceSegmenter lenient(everything);
    lenient.append(std::vector<float>(2048, 0.0f), 0, 0.0f);
    EXPECT_EQ(lenient.flush().size(), 1u);
}

TEST(UtteranceSegmenterTest, AveragesProbabilitiesWithinAFrameBySamples)
{
    UtteranceSegmenter segmenter;
    // 384 samples at 0.9 and 128 at 0.1 make one frame of 0.7: speech.
    for (int index = 0; index < 4; ++index) {
        segmenter.append(std::vector<float>(384, 0.5f), index * 512 / rate, 0.9f);
        segmenter.append(std::vector<float>(128, 0.5f), (index * 512 + 384) / rate, 0.1f);
    }
    EXPECT_EQ(segmenter.flush().size(), 1u);
    // 256 at 0.9 and 256 at 0.05: 0.475, quiet.
    UtteranceSegmenter quiet;
    for (int index = 0; index < 4; ++index) {
        quiet.append(std::vector<float>(256, 0.5f), index * 512 / rate, 0.9f);
        quiet.append(std::vector<float>(256, 0.5f), (index * 512 + 256) / rate, 0.05f);
    }
    EXPECT_TRUE(quiet.flush().empty());
}

TEST(UtteranceSegmenterTest, FlushesAPartialFrameAsTheLastOne)
{
    UtteranceSegmenter segmenter;
    EXPECT_TRUE(segmenter.flush().empty()) << "idle with nothing pending";
    // Four whole frames and half a frame. The half is judged as a frame of its own on flush and
    // its 256 samples are kept without padding.
    segmenter.append(std::vector<float>(2048 + 256, 0.5f), 3.0, 0.9f);
    const std::vector<Utterance> made = segmenter.flush();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].samples.size(), 2048u + 256u);
    EXPECT_NEAR(made[0].end, 3.0 + 2304 / rate, timeTolerance);
    EXPECT_TRUE(segmenter.flush().empty());
    // The end seen so far stays: a run before it is still refused.
    EXPECT_TRUE(segmenter.append(std::vector<float>(2048, 0.5f), 3.0, 0.9f).empty());
    EXPECT_TRUE(segmenter.flush().empty());
}

} // namespace
} // namespace vrell
