/*
 * Feeds hand-made chunks into a MeetingSpeechInbox and checks what it admits, what it reports and
 * in which order it hands chunks back. append() answers whether a chunk was taken; a refusal may
 * leave an issue, which takeIssue() gives out once, and audio lost to a backlog is listed by
 * takeSkipped(). pop() takes out one chunk at a time and so frees room in its track's budget,
 * which makes the interleaving of append and pop calls decide the results. Limits and lag are kept
 * per track, while the pending issue is shared by both.
 */
#include "MeetingTranscription/MeetingSpeechInbox.h"
#include "MeetingTranscription/MeetingPipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The meeting pipeline's intake, by itself: admission, its limits, skipping
// while a track lags behind, the warning it keeps and the round-robin order.

namespace vrell {
namespace {

// The inboxes here are built for this id, so a chunk that carries it passes the meeting check and
// its admission rests on the other rules.
const QUuid meetingID = QUuid::fromString(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));

// Leaves sampleRate at its default, which the "16 kHz" case expects to be accepted. A chunk's
// length in seconds is count / 16000, so 8000 samples last 0.5 s.
MeetingPCMChunk chunk(MeetingTrack track, double start, std::size_t count, float level = 0.5f)
{
    MeetingPCMChunk made;
    made.meetingID = meetingID;
    made.track = track;
    made.start = start;
    made.samples.assign(count, level);
    return made;
}

} // namespace

TEST(MeetingPipelineAdmission, AdmitsOrRefusesEachChunk)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QString invalid = MeetingSpeechInbox::invalidAudioIssue();
    // before is queued first and must be admitted in full; chunk is then offered and judged. An
    // empty issue means that no warning may be left, which holds for admitted chunks and also for
    // the silent refusal of another meeting's chunk.
    struct Case {
        const char *name;
        MeetingPipeline::Configuration configuration;
        std::vector<MeetingPCMChunk> before;
        MeetingPCMChunk chunk;
        bool admitted;
        std::optional<QString> issue;
    };
    // These helpers take the chunk by value, so first stays unchanged and can be used by several
    // cases.
    auto withRate = [](MeetingPCMChunk piece, double rate) {
        piece.sampleRate = rate;
        return piece;
    };
    // Puts the bad value in the middle (index 800 of 1600), so a check of just the first or last
    // sample would miss it. The chunk must not be empty, or the index would be out of range.
    auto withSample = [](MeetingPCMChunk piece, float sample) {
        piece.samples[piece.samples.size() / 2] = sample;
        return piece;
    };
    auto forMeeting = [](MeetingPCMChunk piece, QUuid id) {
        piece.meetingID = id;
        return piece;
    };
    // A configured maximum of 1000 samples does not take effect as given: the cases below still
    // admit 4096 samples and refuse 4097, so 4096 is the lowest limit a configuration can reach.
    MeetingPipeline::Configuration smallChunks;
    smallChunks.maximumChunkSamples = 1000;
    const MeetingPCMChunk first = chunk(MeetingTrack::you, 1.0, 1600);
    // first starts at 1.0 and holds 1600 samples, which is 0.1 s at 16 kHz. The overlap cases
    // count back from this end: one sample period (1/16000 s) is tolerated as rounding, two are
    // refused, and a gap of five seconds is fine.
    const double firstEnd = 1.1;
    const Case cases[] = {
        {"16 kHz", {}, {}, first, true, {}},
        {"44.1 kHz", {}, {}, withRate(first, 44100), false, invalid},
        {"a NaN sample", {}, {}, withSample(first, NAN), false, invalid},
        {"an infinite sample", {}, {}, withSample(first, INFINITY), false, invalid},
        {"starts at negative zero", {}, {}, chunk(MeetingTrack::you, -0.0, 10), true, {}},
        {"starts before zero", {}, {}, chunk(MeetingTrack::you, -0.001, 10), false, invalid},
        {"starts at NaN", {}, {}, chunk(MeetingTrack::you, nan, 10), false, invalid},
        {"no samples", {}, {}, chunk(MeetingTrack::you, 0, 0), false, invalid},
        {"32000 samples", {}, {}, chunk(MeetingTrack::you, 0, 32000), true, {}},
        {"32001 samples", {}, {}, chunk(MeetingTrack::you, 0, 32001), false, invalid},
        {"4096 samples under a lower limit", smallChunks, {}, chunk(MeetingTrack::you, 0, 4096), true, {}},
        {"4097 samples under a lower limit", smallChunks, {}, chunk(MeetingTrack::you, 0, 4097), false, invalid},
        {"one sample period of overlap", {}, {first}, chunk(MeetingTrack::you, firstEnd - 1.0 / 16000, 10), true, {}},
        {"two sample periods of overlap",
         {},
         {first},
         chunk(MeetingTrack::you, firstEnd - 2.0 / 16000, 10),
         false,
         invalid},
        {"five seconds after", {}, {first}, chunk(MeetingTrack::you, firstEnd + 5, 10), true, {}},
        {"overlap on the other track", {}, {first}, chunk(MeetingTrack::others, 1.0, 10), true, {}},
        {"another meeting", {}, {}, forMeeting(first, QUuid::createUuid()), false, {}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // A new inbox for each case keeps queued audio and pending issues from leaking into the
        // next one.
        MeetingSpeechInbox inbox(meetingID, test.configuration);
        for (const MeetingPCMChunk &earlier : test.before)
            ASSERT_TRUE(inbox.append(earlier));
        EXPECT_EQ(inbox.append(test.chunk), test.admitted);
        EXPECT_EQ(inbox.takeIssue(), test.issue);
    }
}

TEST(MeetingPipelineAdmission, DerivesTheLimitsFromTheConfiguration)
{
    // The budget is seconds times 16000, held between one second and 300 seconds of audio: 45 s
    // gives 720000, 0.5 s is raised to 16000 and 1000 s is cut to 4800000. NaN falls to the lower
    // bound, as a plain comparison with it would not guarantee. The chunk limit is at least 1, so
    // 0 and -5 both become 1.
    const struct {
        double seconds;
        int chunks;
        long long budget;
        qsizetype chunkLimit;
    } cases[] = {
        {45.0, 512, 720000, 512}, {0.5, 512, 16000, 512}, {std::numeric_limits<double>::quiet_NaN(), 0, 16000, 1},
        {1000.0, -5, 4800000, 1}, {1.0, 1, 16000, 1},
    };
    for (const auto &test : cases) {
        MeetingPipeline::Configuration configuration;
        configuration.maximumQueuedSecondsPerTrack = test.seconds;
        configuration.maximumQueuedChunksPerTrack = test.chunks;
        const MeetingSpeechInbox inbox(meetingID, configuration);
        EXPECT_EQ(inbox.sampleBudget(), test.budget) << test.seconds;
        EXPECT_EQ(inbox.chunkLimit(), test.chunkLimit) << test.chunks;
    }
}

TEST(MeetingPipelineAdmission, RefusesAudioBeyondATracksBudgetOrChunkLimit)
{
    // The default configuration allows 720000 samples for a track. The loop queues 44 chunks of
    // 16000 and one of 15000, and leaves start at 45.0.
    MeetingSpeechInbox inbox(meetingID, {});
    double start = 0;
    for (int index = 0; index < 45; ++index, start += 1.0)
        ASSERT_TRUE(inbox.append(chunk(MeetingTrack::you, start, index == 44 ? 15000 : 16000)));
    // 719000 samples wait: 1000 more fit, the next do not.
    EXPECT_TRUE(inbox.append(chunk(MeetingTrack::you, start - 1.0 + 15000.0 / 16000, 1000)));
    // The chunk before this one started at 44.9375, right where the queued audio ended, and filled
    // the budget to exactly 720000. Even a single sample is now too many.
    EXPECT_FALSE(inbox.append(chunk(MeetingTrack::you, start, 1)));
    EXPECT_EQ(inbox.takeIssue(), MeetingSpeechInbox::backlogIssue());
    EXPECT_TRUE(inbox.append(chunk(MeetingTrack::others, 0, 16000))) << "the other track has its own budget";
    // Empties both tracks; pop() returns an empty optional once nothing waits, which ends the
    // loop.
    while (inbox.pop())
        ;
    EXPECT_TRUE(inbox.append(chunk(MeetingTrack::you, start, 16000))) << "the budget falls as chunks are taken";

    MeetingSpeechInbox counted(meetingID, {});
    // 16 samples last 0.001 s, so the chunks follow one another without overlap. Together they
    // hold 8192 samples, far below the budget, so the refusal after them can come from the chunk
    // limit alone.
    for (int index = 0; index < 512; ++index)
        ASSERT_TRUE(counted.append(chunk(MeetingTrack::others, index * 0.001, 16)));
    EXPECT_FALSE(counted.append(chunk(MeetingTrack::others, 1.0, 1)));
    EXPECT_EQ(counted.takeIssue(), MeetingSpeechInbox::backlogIssue());
}

// Once a track is over its budget it skips its audio until what it queued
// has been taken, so the skipped audio forms stretches, not scattered
// chunks; the first stretch of the meeting raises the warning, and once it
// has been taken no later stretch raises it again.
TEST(MeetingPipelineAdmission, SkipsATrackInStretchesUntilItsQueueIsWorkedOff)
{
    MeetingPipeline::Configuration small;
    // One second is 16000 samples, so two of the 8000-sample chunks offered below fill a track
    // exactly.
    small.maximumQueuedSecondsPerTrack = 1;
    MeetingSpeechInbox inbox(meetingID, small);
    const auto offer = [&](MeetingTrack track, double start) { return inbox.append(chunk(track, start, 8000)); };
    ASSERT_TRUE(offer(MeetingTrack::you, 0));
    ASSERT_TRUE(offer(MeetingTrack::you, 0.5));
    EXPECT_FALSE(offer(MeetingTrack::you, 1.0));
    EXPECT_EQ(inbox.takeIssue(), MeetingSpeechInbox::backlogIssue());
    ASSERT_TRUE(inbox.pop());
    EXPECT_FALSE(offer(MeetingTrack::you, 1.5)) << "room again, but a chunk still waits";
    EXPECT_EQ(inbox.takeIssue(), std::nullopt) << "one warning for the stretch";
    EXPECT_TRUE(offer(MeetingTrack::others, 1.0)) << "the other track goes on";
    // Two chunks wait here, one for each track. Both are taken so that "you" has nothing left in
    // the queue, which is the condition for admitting it again.
    ASSERT_TRUE(inbox.pop());
    ASSERT_TRUE(inbox.pop());
    EXPECT_TRUE(offer(MeetingTrack::you, 2.0)) << "worked off: taken again";
    EXPECT_TRUE(offer(MeetingTrack::you, 2.5));
    EXPECT_FALSE(offer(MeetingTrack::you, 3.0));
    EXPECT_EQ(inbox.takeIssue(), std::nullopt) << "the meeting was told once";
    // The refusals at 1.0 and 1.5 touch, so they are joined into one stretch from 1.0 to 2.0. The
    // one at 3.0 stands alone and ends at 3.5. Taking the list also clears it.
    EXPECT_EQ(inbox.takeSkipped(),
              (std::vector<MeetingSkippedAudio>{{MeetingTrack::you, 1.0, 2.0}, {MeetingTrack::you, 3.0, 3.5}}));
    EXPECT_TRUE(inbox.takeSkipped().empty());
}

TEST(MeetingPipelineAdmission, KeepsOnlyTheLatestUnreportedIssue)
{
    MeetingPipeline::Configuration oneChunk;
    // Zero is raised to a limit of one chunk, so the first append already fills the track.
    oneChunk.maximumQueuedChunksPerTrack = 0;
    MeetingSpeechInbox inbox(meetingID, oneChunk);
    ASSERT_TRUE(inbox.append(chunk(MeetingTrack::you, 0, 10)));
    EXPECT_FALSE(inbox.append(chunk(MeetingTrack::you, 1, 10, NAN)));
    // This refusal's backlog issue replaces whatever the NaN chunk left behind. There is one slot,
    // not a queue, hence the empty second take.
    EXPECT_FALSE(inbox.append(chunk(MeetingTrack::you, 2, 10)));
    EXPECT_EQ(inbox.takeIssue(), MeetingSpeechInbox::backlogIssue());
    EXPECT_EQ(inbox.takeIssue(), std::nullopt);
    inbox.closeIntake();
    // The "others" track is empty and the chunk is valid, so the closed intake is the sole reason
    // for the refusal.
    EXPECT_FALSE(inbox.append(chunk(MeetingTrack::others, 0, 10)));
    EXPECT_EQ(inbox.takeIssue(), std::nullopt) << "closed intake refuses without a warning";
}

TEST(MeetingPipelineAdmission, TakesChunksRoundRobinBetweenTheTracks)
{
    MeetingSpeechInbox inbox(meetingID, {});
    // "others" is queued first in each round, yet "you" is expected first: the order comes from
    // the inbox's turn-taking, not from arrival.
    for (int index = 0; index < 3; ++index) {
        ASSERT_TRUE(inbox.append(chunk(MeetingTrack::others, index, 10)));
        ASSERT_TRUE(inbox.append(chunk(MeetingTrack::you, index, 10)));
    }
    std::vector<std::pair<MeetingTrack, double>> order;
    while (std::optional<MeetingPCMChunk> next = inbox.pop())
        order.emplace_back(next->track, next->start);
    const std::vector<std::pair<MeetingTrack, double>> expected{{MeetingTrack::you, 0}, {MeetingTrack::others, 0},
                                                                {MeetingTrack::you, 1}, {MeetingTrack::others, 1},
                                                                {MeetingTrack::you, 2}, {MeetingTrack::others, 2}};
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(inbox.isEmpty());

    // With only "others" waiting, "you" stays preferred.
    ASSERT_TRUE(inbox.append(chunk(MeetingTrack::others, 3, 10)));
    ASSERT_TRUE(inbox.append(chunk(MeetingTrack::others, 4, 10)));
    // The last chunk taken above was from "others", so it is the turn of "you", which has nothing
    // waiting. Taking from "others" instead must not use up that turn, as the next pops show.
    EXPECT_EQ(inbox.pop()->start, 3);
    ASSERT_TRUE(inbox.append(chunk(MeetingTrack::you, 3, 10)));
    EXPECT_EQ(inbox.pop()->track, MeetingTrack::you);
    EXPECT_EQ(inbox.pop()->track, MeetingTrack::others);
    EXPECT_FALSE(inbox.pop());
}

} // namespace vrell
