/*
 * Drives MeetingPipeline with scripted decoders and scorers and checks what it reports. Audio
 * enters through submit, is cut into frames of 4096 samples for scoring, gathered into utterances
 * and decoded. Results come out twice: as upsert, remove and issue events along the way, and as
 * the ordered list from finish. Latches in the fakes hold a score or a decode, so a test can
 * submit, cancel or destroy at a known moment, and waitWithin lets the pipeline run until a
 * condition holds. Once finish or cancel has been called, submit refuses audio.
 */
#include "MeetingTranscription/MeetingPipeline.h"
#include "CancellationToken.h"
#include "FakeMeetingSpeech.h"
#include "MeetingTranscription/MeetingSpeechError.h"
#include "MeetingTranscription/MeetingSpeechInbox.h"
#include "RunBlocking.h"
#include "UuidText.h"
#include "WaitForEvent.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <limits>

namespace vrell {
namespace {

using testing::EventLog;
using testing::FakeSpeechDecoder;
using testing::FakeSpeechScorer;
using Kind = MeetingPipeline::Event::Kind;

// An upper limit, not a delay: a wait ends as soon as its condition holds, so the generous value
// costs time only when a test fails.
constexpr int waitMilliseconds = 20000;
// A float holds 0.5 exactly, so samples can be counted by equality after they have passed through
// the pipeline.
constexpr float speechLevel = 0.5f;

// The pipelines and the chunks made by chunk() share this id, so the audio belongs to the meeting
// being transcribed.
const QUuid meetingID = QUuid::fromString(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));

// The samples are constant, so a scripted decoder can recognise an utterance by its level. The
// sample rate keeps its default, and the tests compute times with 16000 samples per second.
MeetingPCMChunk chunk(MeetingTrack track, double start, std::size_t count, float level = speechLevel)
{
    MeetingPCMChunk made;
    made.meetingID = meetingID;
    made.track = track;
    made.start = start;
    made.samples.assign(count, level);
    return made;
}

// Cuts `count` samples at `start` into capture-sized chunks of at most 16000.
std::vector<MeetingPCMChunk> audio(MeetingTrack track, double start, std::size_t count, float level)
{
    std::vector<MeetingPCMChunk> chunks;
    // 45056 samples from 0 become chunks of 16000, 16000 and 13056 that start at 0, 1 and 2 s.
    // Each start is computed from the offset instead of being summed up, so rounding errors do not
    // grow from chunk to chunk.
    for (std::size_t offset = 0; offset < count; offset += 16000)
        chunks.push_back(
            chunk(track, start + double(offset) / 16000, std::min<std::size_t>(16000, count - offset), level));
    return chunks;
}

void submitAll(MeetingPipeline &pipeline, const std::vector<MeetingPCMChunk> &chunks)
{
    // A failed ASSERT returns from this helper only; the calling test goes on with its next line.
    for (const MeetingPCMChunk &piece : chunks)
        ASSERT_TRUE(pipeline.submit(piece)) << piece.start;
}

// Members are initialised in the order of their declaration, so scorer, decoder and log exist
// before the pipeline that uses them. The pipeline stands last and is therefore destroyed first,
// while its log is still alive; keep it last when adding members. Tests that need no scorer, a
// receiver of their own or an early destruction build the pipeline themselves.
struct PipelineFixture {
    explicit PipelineFixture(MeetingPipeline::Configuration configuration = {},
                             std::shared_ptr<FakeSpeechDecoder> speechDecoder = std::make_shared<FakeSpeechDecoder>())
        : decoder(std::move(speechDecoder))
        , pipeline(meetingID, QStringLiteral("account"), decoder, scorer, configuration, log.handler())
    {
    }

    // Returns once at least count events have arrived, so a test that needs an exact number must
    // check it afterwards.
    bool waitForEvents(std::size_t count)
    {
        return vrell::testing::waitWithin([&] { return log.events.size() >= count; }, waitMilliseconds);
    }

    std::vector<MeetingSegment> finish() { return runBlocking(pipeline.finish()); }

    std::shared_ptr<FakeSpeechScorer> scorer = std::make_shared<FakeSpeechScorer>();
    std::shared_ptr<FakeSpeechDecoder> decoder;
    EventLog log;
    MeetingPipeline pipeline;
};

TEST(MeetingPipelineTest, FramesEachTrackIntoScoredFramesAndResetsAfterAGap)
{
    PipelineFixture fixture;
    FakeSpeechScorer &scorer = *fixture.scorer;
    // 16000 samples hold three frames (12288) and leave 3712. Waiting for the three scores before
    // the next chunk keeps the steps apart.
    ASSERT_TRUE(fixture.pipeline.submit(chunk(MeetingTrack::you, 0, 16000, 0)));
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return scorer.calls.size() == 3; }, waitMilliseconds));
    // 3712 samples wait; the next contiguous chunk (one sample period late) joins them.
    ASSERT_TRUE(fixture.pipeline.submit(chunk(MeetingTrack::you, 1.0 + 1.0 / 16000, 16000, 0)));
    // 3712 + 16000 = 19712 samples, which make four more frames and leave 3328, hence 7 calls.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return scorer.calls.size() == 7; }, waitMilliseconds));
    // Half a second later: the 3328 waiting samples are scored as a short frame first.
    ASSERT_TRUE(fixture.pipeline.submit(chunk(MeetingTrack::you, 2.5, 4096, 0)));
    // Two more calls: the short frame of 3328 and the full one after the gap.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return scorer.calls.size() == 9; }, waitMilliseconds));
    // 5096 samples are one frame and a rest of 1000, which finish flushes as a short frame.
    ASSERT_TRUE(fixture.pipeline.submit(chunk(MeetingTrack::others, 0, 5096, 0)));
    EXPECT_TRUE(fixture.finish().empty());

    std::vector<std::tuple<MeetingTrack, std::size_t, bool>> calls;
    for (const FakeSpeechScorer::Call &call : scorer.calls)
        calls.emplace_back(call.track, call.count, call.reset);
    const MeetingTrack you = MeetingTrack::you, others = MeetingTrack::others;
    // The last value is the reset flag. It is set for the first frame of each track and the first
    // one after the gap. The short frame of 3328 still belongs to the audio before the gap, so it
    // is scored with the old state.
    const std::vector<std::tuple<MeetingTrack, std::size_t, bool>> expected{
        {you, 4096, true},  {you, 4096, false},   {you, 4096, false},   {you, 4096, false},
        {you, 4096, false}, {you, 4096, false},   {you, 4096, false},   {you, 3328, false},
        {you, 4096, true},  {others, 4096, true}, {others, 1000, false}};
    EXPECT_EQ(calls, expected);
}

TEST(MeetingPipelineTest, PadsShortUtterancesForDecodingAndKeepsTheirEnd)
{
    PipelineFixture fixture;
    // 2048 samples are 0.128 s, less than the 4800 (0.3 s) that reach the decoder, so 2752 zeros
    // are appended.
    ASSERT_TRUE(fixture.pipeline.submit(chunk(MeetingTrack::you, 2.0, 2048)));
    const std::vector<MeetingSegment> segments = fixture.finish();
    ASSERT_EQ(fixture.decoder->decoded.size(), 1u);
    const std::vector<float> &decoded = fixture.decoder->decoded.front();
    ASSERT_EQ(decoded.size(), 4800u);
    EXPECT_EQ(std::count(decoded.begin(), decoded.begin() + 2048, speechLevel), 2048);
    EXPECT_EQ(std::count(decoded.begin() + 2048, decoded.end(), 0.0f), 2752);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_DOUBLE_EQ(segments[0].start, 2.0);
    // The end follows from the captured audio, 2.128 s; the padded length would wrongly give 2.3
    // s.
    EXPECT_DOUBLE_EQ(segments[0].end, 2.0 + 2048.0 / 16000);
    EXPECT_EQ(segments[0].speakerID, "you");
    EXPECT_EQ(segments[0].track, MeetingTrack::you);

    PipelineFixture longer;
    // 8192 samples are already more than 4800, so nothing may be added.
    submitAll(longer.pipeline, audio(MeetingTrack::others, 0, 8192, speechLevel));
    longer.finish();
    ASSERT_EQ(longer.decoder->decoded.size(), 1u);
    EXPECT_EQ(longer.decoder->decoded.front().size(), 8192u) << "long utterances are decoded unchanged";
}

TEST(MeetingPipelineTest, KeepsOrDropsEachDecoderResult)
{
    auto result = [](QString text, float confidence, std::optional<QString> language = QStringLiteral("en")) {
        Transcription transcription;
        transcription.text = std::move(text);
        transcription.confidence = confidence;
        transcription.languageCode = std::move(language);
        return transcription;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // An empty text means the result must be dropped. Confidence counts from 0.2 to 1 with both
    // ends included, and NaN is dropped like the values outside. The text needs a letter or digit,
    // and "um" is lost because polishing removes it. rawText is filled only where polishing
    // changed the trimmed text, so cutting the surrounding spaces alone leaves it empty.
    const struct {
        const char *name;
        Transcription transcription;
        std::optional<QString> text;
        std::optional<QString> rawText;
    } cases[] = {
        {"confidence 0.2", result("Ship it today.", 0.2f), "Ship it today.", {}},
        {"confidence 1", result("Ship it today.", 1.0f), "Ship it today.", {}},
        {"confidence 0.19", result("Ship it today.", 0.19f), {}, {}},
        {"confidence 1.01", result("Ship it today.", 1.01f), {}, {}},
        {"NaN confidence", result("Ship it today.", nan), {}, {}},
        {"negative confidence", result("Ship it today.", -0.5f), {}, {}},
        {"only spaces", result("   \n ", 0.9f), {}, {}},
        {"only punctuation", result(" ... ?! ", 0.9f), {}, {}},
        {"a digit is enough", result(" 42 ", 0.9f), "42", {}},
        {"trimmed, unchanged by polishing", result("\n  Ship it today.  ", 0.9f), "Ship it today.", {}},
        {"a filler removed", result("  um ship it today ", 0.9f), "Ship it today", "um ship it today"},
        {"only a filler", result("um", 0.9f), {}, {}},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        // The decoder ignores its samples and gives the result of the case. It holds test by
        // reference, which is valid because the fixture ends within the same turn of the loop.
        PipelineFixture fixture(
            {}, std::make_shared<FakeSpeechDecoder>([&](const std::vector<float> &) { return test.transcription; }));
        submitAll(fixture.pipeline, audio(MeetingTrack::you, 0, 8192, speechLevel));
        const std::vector<MeetingSegment> segments = fixture.finish();
        // A dropped result must leave no trace, neither in the list nor as an event.
        ASSERT_EQ(segments.size(), test.text ? 1u : 0u);
        EXPECT_EQ(fixture.log.ofKind(Kind::upsert).size(), segments.size());
        if (!test.text)
            continue;
        EXPECT_EQ(segments[0].text, *test.text);
        EXPECT_EQ(segments[0].rawText, test.rawText);
        EXPECT_EQ(segments[0].languageCode, test.transcription.languageCode);
        EXPECT_DOUBLE_EQ(*segments[0].confidence, double(test.transcription.confidence));
    }
}

TEST(MeetingPipelineTest, WithdrawsEarlierEchoesBeforeTheMicrophoneSegment)
{
    PipelineFixture fixture;
    // Two utterances on "others", each followed by a pause that closes it.
    submitAll(fixture.pipeline, audio(MeetingTrack::others, 0, 16384, speechLevel));
    // Speech of 16384 samples is four frames and a pause of 12288 is three, so no frame mixes the
    // two levels.
    submitAll(fixture.pipeline, audio(MeetingTrack::others, 1.024, 12288, 0));
    submitAll(fixture.pipeline, audio(MeetingTrack::others, 1.792, 16384, speechLevel));
    submitAll(fixture.pipeline, audio(MeetingTrack::others, 2.816, 12288, 0));
    // Both segments must have been sent before the microphone audio comes, otherwise there would
    // be nothing to withdraw.
    ASSERT_TRUE(fixture.waitForEvents(2));
    const QUuid first = fixture.log.events[0].segment.id, second = fixture.log.events[1].segment.id;

    // The same words on the microphone over both.
    submitAll(fixture.pipeline, audio(MeetingTrack::you, 0, 45056, speechLevel));
    // 45056 samples reach from 0 to 2.816 s and so cover both utterances. No pause follows them,
    // so finish has to close this one.
    const std::vector<MeetingSegment> segments = fixture.finish();

    // Two upserts, two removals, then the new upsert. With the removals first, a receiver that
    // applies the events in order does not hold the echoes and the microphone segment together.
    ASSERT_EQ(fixture.log.events.size(), 5u);
    EXPECT_EQ(fixture.log.events[2], MeetingPipeline::Event::remove(first));
    EXPECT_EQ(fixture.log.events[3], MeetingPipeline::Event::remove(second));
    EXPECT_EQ(fixture.log.events[4].kind, Kind::upsert);
    EXPECT_EQ(fixture.log.events[4].segment.track, MeetingTrack::you);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0], fixture.log.events[4].segment);
}

TEST(MeetingPipelineTest, NeverSendsALateEcho)
{
    PipelineFixture fixture;
    submitAll(fixture.pipeline, audio(MeetingTrack::you, 0, 16384, speechLevel));
    submitAll(fixture.pipeline, audio(MeetingTrack::you, 1.024, 12288, 0));
    // The microphone segment is delivered before the other track is submitted, the reverse of the
    // order in the test above.
    ASSERT_TRUE(fixture.waitForEvents(1));
    // The echo lies from 0.05 to 1.074 s, almost the same stretch as the microphone's 0 to 1.024
    // s. It is dropped before sending, so no removal is needed later.
    submitAll(fixture.pipeline, audio(MeetingTrack::others, 0.05, 16384, speechLevel));
    const std::vector<MeetingSegment> segments = fixture.finish();
    EXPECT_EQ(fixture.log.events.size(), 1u);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].track, MeetingTrack::you);
}

TEST(MeetingPipelineTest, FinishesWithSegmentsOrderedByStartThenIdText)
{
    // Different words per track, so nothing counts as an echo.
    PipelineFixture fixture({}, std::make_shared<FakeSpeechDecoder>([](const std::vector<float> &samples) {
                                Transcription transcription;
                                // 0.3 parts the two levels used below, 0.2 on others and 0.5 on
                                // you.
                                transcription.text = samples.front() > 0.3f ? QStringLiteral("first words")
                                                                            : QStringLiteral("other words");
                                transcription.confidence = 0.8f;
                                return transcription;
                            }));
    submitAll(fixture.pipeline, audio(MeetingTrack::others, 1.0, 8192, 0.2f));
    submitAll(fixture.pipeline, audio(MeetingTrack::you, 1.0, 8192, speechLevel));
    // The track's first audio ended at 1.512 s, so the gap up to 3.0 s makes this an utterance of
    // its own.
    ASSERT_TRUE(fixture.pipeline.submit(chunk(MeetingTrack::you, 3.0, 8192)));
    // others has already been submitted up to 1.512 s, so a chunk at 1.2 s goes back in time. It
    // is refused and reported as invalid audio.
    EXPECT_FALSE(fixture.pipeline.submit(chunk(MeetingTrack::others, 1.2, 10, 0.2f)));
    const std::vector<MeetingSegment> segments = fixture.finish();
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].start, 1.0);
    EXPECT_EQ(segments[1].start, 1.0);
    // Both segments start at 1.0, so the text of their ids decides and either track may come
    // first.
    EXPECT_LT(UuidText::format(segments[0].id), UuidText::format(segments[1].id));
    EXPECT_EQ(segments[2].start, 3.0);
    EXPECT_EQ(segments[2].track, MeetingTrack::you);
    EXPECT_EQ(fixture.log.ofKind(Kind::issue),
              std::vector{MeetingPipeline::Event::issue(MeetingSpeechInbox::invalidAudioIssue())});

    EXPECT_EQ(fixture.finish(), segments) << "a second finish gives the same list";
    EXPECT_EQ(fixture.finish(), segments) << "and so does a third";
    EXPECT_FALSE(fixture.pipeline.submit(chunk(MeetingTrack::you, 10, 100)));
}

TEST(MeetingPipelineTest, SendsOneWarningPerDrainWithTheLatestWinning)
{
    // A limit of 0 still lets one chunk wait while none is waiting: the second chunk below is
    // accepted and the next valid one is refused.
    MeetingPipeline::Configuration oneChunk;
    oneChunk.maximumQueuedChunksPerTrack = 0;
    PipelineFixture fixture(oneChunk);
    // With the latch closed the drain stops inside its first score, so the chunks below meet a
    // queue that cannot move.
    fixture.scorer->latch.close();
    ASSERT_TRUE(fixture.pipeline.submit(chunk(MeetingTrack::you, 0, 4096, 0)));
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return fixture.scorer->latch.arrivals() == 1; }, waitMilliseconds));
    // While the drain waits: one chunk waits, then an invalid one and one over the limit.
    ASSERT_TRUE(fixture.pipeline.submit(chunk(MeetingTrack::you, 4096.0 / 16000, 4096, 0)));
    EXPECT_FALSE(fixture.pipeline.submit(chunk(MeetingTrack::you, 1.0, 10, NAN)));
    // This chunk is valid and refused only because of the limit. Its warning and that of the NaN
    // chunk fall in the same drain, so the later one replaces the earlier and only the backlog is
    // reported.
    EXPECT_FALSE(fixture.pipeline.submit(chunk(MeetingTrack::you, 1.0, 10, 0)));
    fixture.scorer->latch.open();
    ASSERT_TRUE(fixture.waitForEvents(1));
    EXPECT_EQ(fixture.log.events, std::vector{MeetingPipeline::Event::issue(MeetingSpeechInbox::backlogIssue())});

    // Once the first warning has been sent, a new refusal gets one of its own, even though no
    // audio is waiting.
    EXPECT_FALSE(fixture.pipeline.submit(chunk(MeetingTrack::others, 0.0, 44, NAN)));
    ASSERT_TRUE(fixture.waitForEvents(2));
    EXPECT_EQ(fixture.log.events[1], MeetingPipeline::Event::issue(MeetingSpeechInbox::invalidAudioIssue()));
    EXPECT_TRUE(fixture.finish().empty());
    // finish must not repeat a warning that was already sent.
    EXPECT_EQ(fixture.log.events.size(), 2u);
}

TEST(MeetingPipelineTest, ResetsOnlyTheFailingTrackAndKeepsRunning)
{
    // The return type is written out because a body that only throws would be deduced as void and
    // would not fit the decoder's signature.
    auto decoder = std::make_shared<FakeSpeechDecoder>([](const std::vector<float> &) -> Transcription {
        throw MeetingSpeechError(MeetingSpeechError::Kind::notPrepared);
    });
    PipelineFixture fixture({}, decoder);
    // Two utterances on "you", each closed by a pause within its own chunks.
    submitAll(fixture.pipeline, audio(MeetingTrack::you, 0, 8192, speechLevel));
    // The starts follow on from each other at 8192, 20480 and 28672 samples. A gap would also
    // reset the detector and spoil the count of resets below.
    submitAll(fixture.pipeline, audio(MeetingTrack::you, 8192.0 / 16000, 12288, 0));
    submitAll(fixture.pipeline, audio(MeetingTrack::you, 20480.0 / 16000, 8192, speechLevel));
    submitAll(fixture.pipeline, audio(MeetingTrack::you, 28672.0 / 16000, 12288, 0));
    // An open utterance on "others" at the end.
    submitAll(fixture.pipeline, audio(MeetingTrack::others, 0, 8192, speechLevel));
    const std::vector<MeetingSegment> segments = fixture.finish();
    EXPECT_TRUE(segments.empty());
    const QString description = MeetingSpeechError::description(MeetingSpeechError::Kind::notPrepared);
    // The two utterances on you fail while audio is consumed, the open one on others fails while
    // finish closes it. The two prefixes tell these stages apart.
    const std::vector<MeetingPipeline::Event> expected{
        MeetingPipeline::Event::issue(MeetingPipeline::consumeFailurePrefix() + description),
        MeetingPipeline::Event::issue(MeetingPipeline::consumeFailurePrefix() + description),
        MeetingPipeline::Event::issue(MeetingPipeline::finalFailurePrefix() + description)};
    EXPECT_EQ(fixture.log.events, expected);
    // Three attempts show that a failed decode ends neither its track nor the run.
    EXPECT_EQ(decoder->decoded.size(), 3u);
    // After each reset the track's next frame starts a fresh detector state.
    int resets = 0;
    // One reset belongs to the track's very first frame, the other to the frame after the first
    // failure. The second failure comes with the track's last frame, so no frame is left to start
    // afresh.
    for (const FakeSpeechScorer::Call &call : fixture.scorer->calls)
        resets += call.track == MeetingTrack::you && call.reset;
    EXPECT_EQ(resets, 2);
}

// Ten bursts of speech, each at a level of its own that the decoder reads
// back as its number, while decoding is held: the budget of one second lets
// the first two through live and skips the rest, which the finish
// transcribes from the recording, each at its place.
TEST(MeetingPipelineTest, TranscribesSkippedAudioFromTheRecordingAtTheFinish)
{
    constexpr int bursts = 10;
    // Five frames in all, two of speech and three of pause, so each frame has a single level.
    constexpr std::size_t burstSamples = 20480; // 0.512 s of speech, then 0.768 s of pause
    // The levels run from 0.2 for burst 0 to 0.65 for burst 9.
    const auto levelOf = [](int burst) { return 0.2f + 0.05f * float(burst); };
    std::vector<float> recording;
    for (int burst = 0; burst < bursts; ++burst) {
        recording.insert(recording.end(), 8192, levelOf(burst));
        recording.insert(recording.end(), burstSamples - 8192, 0.0f);
    }
    const auto numberSaid = [&](const std::vector<float> &samples) {
        Transcription transcription;
        // Undoes levelOf: a level of 0.35 gives (0.35 - 0.2) / 0.05, about 3, and rounding removes
        // the float error to leave "3".
        transcription.text = QString::number(std::lround((samples.front() - 0.2f) / 0.05f));
        transcription.confidence = 0.9f;
        return transcription;
    };
    const MeetingPipeline::RecordedAudio fromRecording = [&](MeetingTrack track, std::int64_t first,
                                                             std::int64_t count) -> QCoro::Task<std::vector<float>> {
        EXPECT_EQ(track, MeetingTrack::you);
        // A request may reach past the end of the recording, so its end is clipped. first itself
        // must lie inside the recording.
        const auto end = std::min<std::int64_t>(first + count, std::int64_t(recording.size()));
        co_return std::vector<float>(recording.begin() + first, recording.begin() + end);
    };
    const MeetingPipeline::RecordedAudio unreadable = [](MeetingTrack, std::int64_t,
                                                         std::int64_t) -> QCoro::Task<std::vector<float>> {
        throw MeetingSpeechError(MeetingSpeechError::Kind::notPrepared);
        // Control does not get here, but without a co_return the lambda would not be a coroutine
        // and would throw at the call instead of through its task.
        co_return std::vector<float>();
    };
    const QString description = MeetingSpeechError::description(MeetingSpeechError::Kind::notPrepared);
    // whole says whether each of the ten bursts must be in the result. Without a recording the
    // skipped speech is lost and the backlog warning is the only sign of it. A recording that
    // cannot be read adds a final failure, and the segments taken live are still returned.
    const struct {
        const char *name;
        MeetingPipeline::RecordedAudio recorded;
        bool whole;
        std::vector<MeetingPipeline::Event> issues;
    } cases[] = {
        {"from the recording",
         fromRecording,
         true,
         {MeetingPipeline::Event::issue(MeetingSpeechInbox::backlogIssue())}},
        {"no recording", {}, false, {MeetingPipeline::Event::issue(MeetingSpeechInbox::backlogIssue())}},
        {"an unreadable recording",
         unreadable,
         false,
         {MeetingPipeline::Event::issue(MeetingSpeechInbox::backlogIssue()),
          MeetingPipeline::Event::issue(MeetingPipeline::finalFailurePrefix() + description)}},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        MeetingPipeline::Configuration oneSecond;
        oneSecond.maximumQueuedSecondsPerTrack = 1;
        PipelineFixture fixture(oneSecond, std::make_shared<FakeSpeechDecoder>(numberSaid));
        // Closed before the first piece is submitted, so the first utterance to reach the decoder
        // stops there.
        fixture.decoder->latch.close();
        int refused = 0;
        for (std::size_t offset = 0; offset < recording.size(); offset += 4096) {
            MeetingPCMChunk piece = chunk(MeetingTrack::you, double(offset) / 16000, 0);
            piece.samples.assign(recording.begin() + std::ptrdiff_t(offset),
                                 recording.begin() + std::ptrdiff_t(offset + 4096));
            refused += !fixture.pipeline.submit(piece);
            // The first burst is taken frame by frame until its decode holds the drain.
            const std::size_t frames = offset / 4096 + 1;
            // The first four pieces are each waited for at the scorer. The fifth completes the
            // pause, so there the test waits for the decode to begin. The other 45 pieces, 11.52
            // s, follow without a wait against a budget of one second.
            if (offset + 4096 < burstSamples) {
                ASSERT_TRUE(vrell::testing::waitWithin([&] { return fixture.scorer->calls.size() == frames; },
                                                       waitMilliseconds));
            } else if (offset + 4096 == burstSamples) {
                ASSERT_TRUE(vrell::testing::waitWithin([&] { return fixture.decoder->latch.arrivals() == 1; },
                                                       waitMilliseconds));
            }
        }
        // Guards the test itself: if nothing had been refused, the cases would say nothing about
        // skipped audio.
        EXPECT_GT(refused, 0);
        fixture.decoder->latch.open();
        const std::vector<MeetingSegment> segments = runBlocking(fixture.pipeline.finish(test.recorded));

        QStringList said;
        for (const MeetingSegment &segment : segments) {
            said.append(segment.text);
            // The text is the number of the burst, so the expected start follows from it: burst 3
            // belongs at 3 * 20480 / 16000 = 3.84 s. Speech read from the recording must carry the
            // same times as speech taken live.
            const int burst = segment.text.toInt();
            EXPECT_NEAR(segment.start, double(burst) * burstSamples / 16000, 1e-9) << burst;
        }
        const QStringList all{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
        if (test.whole) {
            EXPECT_EQ(said, all);
        } else {
            // Only what was taken live: the first bursts, not the skipped ones.
            EXPECT_LT(said.size(), all.size());
            EXPECT_EQ(said, all.mid(0, said.size()));
        }
        // The comparison is exact: however many pieces were refused, the backlog is reported once.
        EXPECT_EQ(fixture.log.ofKind(Kind::issue), test.issues);
        EXPECT_EQ(fixture.log.ofKind(Kind::upsert).size(), segments.size()) << "the skipped speech is sent too";
    }
}

// Scoring goes on while an utterance is decoded, and changes nothing the
// pipeline reports: held at the recogniser until later frames are scored,
// the same audio gives the same segments and warnings as when every decode
// ends at once, a failed decode included (its track's later audio is then
// consumed again from a fresh state, as if met in its turn).
TEST(MeetingPipelineTest, ScoresAheadWhileDecodingAndReportsTheSame)
{
    // Tells the utterances apart by level: 0.5 fails, 0.3 and 0.4 are the later ones on you, 0.6
    // is the one on others. The check for 0.5 has to come first, since that level would otherwise
    // end in the last branch together with 0.6.
    const auto script = [](const std::vector<float> &samples) -> Transcription {
        const float level = samples.front();
        if (std::abs(level - 0.5f) < 0.01f)
            throw MeetingSpeechError(MeetingSpeechError::Kind::notPrepared);
        Transcription transcription;
        transcription.text = level < 0.35f ? QStringLiteral("second words")
            : level < 0.45f                ? QStringLiteral("third words")
                                           : QStringLiteral("their words");
        transcription.confidence = 0.9f;
        return transcription;
    };
    using Heard = std::tuple<MeetingTrack, double, double, QString>;
    // What one run reported, without the segment ids, so that the results of two separate
    // pipelines can be compared.
    struct Run {
        std::vector<Heard> segments;
        std::vector<Heard> upserts;
        std::vector<QString> issues;
    };
    // ASSERT macros return without a value and so cannot be used in a lambda that returns a Run.
    // With EXPECT the run goes on after a failed check, opens the latch and can still finish.
    const auto run = [&](bool hold) {
        PipelineFixture fixture({}, std::make_shared<FakeSpeechDecoder>(script));
        if (hold)
            fixture.decoder->latch.close();
        // Three utterances on "you" (the first one fails), one on "others".
        double start = 0;
        // Each round adds 0.512 s of speech and 0.768 s of pause, so the utterances begin at 0,
        // 1.28 and 2.56 s.
        for (float level : {0.5f, 0.3f, 0.4f}) {
            submitAll(fixture.pipeline, audio(MeetingTrack::you, start, 8192, level));
            submitAll(fixture.pipeline, audio(MeetingTrack::you, start + 0.512, 12288, 0));
            start += 1.28;
        }
        // This utterance, from 0.3 to 1.324 s, overlaps the failing one on you, so it also shows
        // that the failure leaves the other track alone.
        submitAll(fixture.pipeline, audio(MeetingTrack::others, 0.3, 16384, 0.6f));
        submitAll(fixture.pipeline, audio(MeetingTrack::others, 0.3 + 1.024, 12288, 0));
        // 22 frames are submitted, 15 on you and 7 on others. Reaching 12 scores while no decode
        // can end shows that scoring did not wait for the decoder.
        if (hold) {
            // Taken in turn, the drain would stop at the eighth frame, where
            // the first utterance ends.
            EXPECT_TRUE(
                vrell::testing::waitWithin([&] { return fixture.scorer->calls.size() >= 12; }, waitMilliseconds));
            EXPECT_LE(fixture.decoder->latch.arrivals(), 2) << "one utterance of each track at a time";
            fixture.decoder->latch.open();
        }
        Run heard;
        for (const MeetingSegment &segment : fixture.finish())
            heard.segments.emplace_back(segment.track, segment.start, segment.end, segment.text);
        for (const MeetingPipeline::Event &event : fixture.log.events) {
            if (event.kind == Kind::issue)
                heard.issues.push_back(event.text);
            else if (event.kind == Kind::upsert)
                heard.upserts.emplace_back(event.segment.track, event.segment.start, event.segment.end,
                                           event.segment.text);
        }
        // The decodes of the two tracks may end in a different order in each run, so the upserts
        // are compared sorted. The segments need no sorting, because finish orders them by start.
        std::sort(heard.upserts.begin(), heard.upserts.end());
        return heard;
    };
    const Run inTurn = run(false);
    const Run ahead = run(true);
    // Three of the four utterances remain. The failed one at 0 left no segment, so the list opens
    // with others at 0.3 s, whose first letter was capitalised by polishing.
    ASSERT_EQ(inTurn.segments.size(), 3u);
    EXPECT_EQ(std::get<3>(inTurn.segments[0]), QStringLiteral("Their words"));
    EXPECT_EQ(inTurn.issues,
              std::vector<QString>{MeetingPipeline::consumeFailurePrefix()
                                   + MeetingSpeechError::description(MeetingSpeechError::Kind::notPrepared)});
    EXPECT_EQ(ahead.segments, inTurn.segments);
    EXPECT_EQ(ahead.upserts, inTurn.upserts);
    EXPECT_EQ(ahead.issues, inTurn.issues);
}

TEST(MeetingPipelineTest, FinishWithoutAudioGivesNothing)
{
    PipelineFixture fixture;
    EXPECT_TRUE(fixture.finish().empty());
    EXPECT_TRUE(fixture.finish().empty());
    EXPECT_TRUE(fixture.log.events.empty());
    EXPECT_FALSE(fixture.pipeline.submit(chunk(MeetingTrack::you, 0, 100)));
    // A cancellation still counts after a completed finish: the next finish throws instead of
    // giving the earlier list again.
    runBlocking(fixture.pipeline.cancel());
    EXPECT_THROW(fixture.finish(), CancelledError);
}

TEST(MeetingPipelineTest, SendsNothingAfterCancellation)
{
    PipelineFixture fixture;
    fixture.decoder->latch.close();
    submitAll(fixture.pipeline, audio(MeetingTrack::you, 0, 8192, speechLevel));
    submitAll(fixture.pipeline, audio(MeetingTrack::you, 0.512, 12288, 0));
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return fixture.decoder->latch.arrivals() == 1; }, waitMilliseconds));

    // Both tasks are started but not awaited yet. They depend on the held decode, so waiting for
    // either before the latch opens would block the test.
    QCoro::Task<std::vector<MeetingSegment>> finishing = fixture.pipeline.finish();
    QCoro::Task<void> cancelling = fixture.pipeline.cancel();
    EXPECT_FALSE(cancelling.isReady()) << "cancel waits for the pump, which waits for the decoder";
    fixture.decoder->latch.open();
    EXPECT_THROW(runBlocking(finishing), CancelledError);
    runBlocking(cancelling);
    EXPECT_TRUE(fixture.log.events.empty());
    EXPECT_FALSE(fixture.pipeline.submit(chunk(MeetingTrack::you, 5, 100)));
    EXPECT_THROW(fixture.finish(), CancelledError);
    // Cancelling a second time must simply return.
    runBlocking(fixture.pipeline.cancel());
    // Runs the event loop for 50 ms, so an event that is still on its way would show up in the
    // log.
    QTest::qWait(50);
    EXPECT_TRUE(fixture.log.events.empty());
}

TEST(MeetingPipelineTest, StopsQuietlyWhenCancelledWhileAnEventIsDelivered)
{
    // Starts closed, so the first delivery is held inside the receiver.
    testing::Latch delivery(false);
    std::vector<MeetingPipeline::Event> delivered;
    auto decoder = std::make_shared<FakeSpeechDecoder>();
    MeetingPipeline pipeline(meetingID, QStringLiteral("account"), decoder, nullptr, {},
                             [&](MeetingPipeline::Event event) -> QCoro::Task<void> {
                                 // The latch is passed on a worker, because blocking here would
                                 // stop the event loop that the test itself needs. The event is
                                 // recorded only after the wait, so delivered counts the
                                 // deliveries that were completed.
                                 QCoro::Task<bool> waiting = runOnWorker([&delivery] {
                                     delivery.pass();
                                     return true;
                                 });
                                 co_await waiting;
                                 delivered.push_back(std::move(event));
                             });
    // Two complete utterances, each with its pause, so a second event would follow if the
    // cancellation did not prevent it.
    submitAll(pipeline, audio(MeetingTrack::you, 0, 8192, speechLevel));
    submitAll(pipeline, audio(MeetingTrack::you, 0.512, 12288, 0));
    submitAll(pipeline, audio(MeetingTrack::you, 1.28, 8192, speechLevel));
    submitAll(pipeline, audio(MeetingTrack::you, 1.792, 12288, 0));
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return delivery.arrivals() == 1; }, waitMilliseconds));
    // The cancellation is requested while the receiver still holds the first event; the latch
    // opens only afterwards.
    QCoro::Task<void> cancelling = pipeline.cancel();
    delivery.open();
    runBlocking(cancelling);
    EXPECT_EQ(delivered.size(), 1u) << "the event under way arrives, nothing after it";
    // The second utterance is not even decoded.
    EXPECT_EQ(decoder->decoded.size(), 1u);
}

TEST(MeetingPipelineTest, AReceiverThatThrowsEndsTheRunWithItsError)
{
    // The different sample rate makes submit refuse this chunk, which produces a warning without
    // any speech.
    MeetingPCMChunk invalid = chunk(MeetingTrack::you, 0, 100);
    invalid.sampleRate = 44100;
    // The receiver fails at three points: on a segment during consumption, on the segment of an
    // utterance that finish closes, and on a warning.
    const struct {
        const char *name;
        Kind failingKind;
        std::vector<MeetingPCMChunk> chunks;
    } cases[] = {
        {"a segment while the audio is consumed", Kind::upsert,
         [] {
             std::vector<MeetingPCMChunk> chunks = audio(MeetingTrack::you, 0, 8192, speechLevel);
             const std::vector<MeetingPCMChunk> pause = audio(MeetingTrack::you, 0.512, 12288, 0);
             chunks.insert(chunks.end(), pause.begin(), pause.end());
             return chunks;
         }()},
        {"a segment of the last utterance", Kind::upsert, audio(MeetingTrack::others, 0, 8192, speechLevel)},
        {"a warning", Kind::issue, {}},
    };
    for (const auto &failing : cases) {
        SCOPED_TRACE(failing.name);
        MeetingPipeline pipeline(meetingID, QStringLiteral("account"), std::make_shared<FakeSpeechDecoder>(), nullptr,
                                 {}, [&](MeetingPipeline::Event event) -> QCoro::Task<void> {
                                     if (event.kind == failing.failingKind)
                                         throw std::runtime_error("The transcript could not be kept.");
                                     co_return;
                                 });
        submitAll(pipeline, failing.chunks);
        // This case submits no audio, so the refused chunk is the only cause of an event.
        if (failing.failingKind == Kind::issue) {
            EXPECT_FALSE(pipeline.submit(invalid));
        }
        QCoro::Task<std::vector<MeetingSegment>> finishing = pipeline.finish();
        // Waiting with a limit first turns a finish that hangs into a failed test.
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return finishing.isReady(); }, waitMilliseconds))
            << "finish never ends";
        EXPECT_THROW(runBlocking(finishing), std::runtime_error);
        EXPECT_THROW(runBlocking(pipeline.finish()), std::runtime_error) << "a later call ends the same way";
        EXPECT_FALSE(pipeline.submit(chunk(MeetingTrack::you, 5, 100)));
    }
}

TEST(MeetingPipelineTest, RefusesASegmenterSampleRateBelowTenHertz)
{
    MeetingPipeline::Configuration configuration;
    // Just below the smallest accepted rate of 10. The constructor itself throws, so no pipeline
    // with such a segmenter comes into being.
    configuration.segmenter.sampleRate = 9;
    EventLog log;
    EXPECT_THROW(MeetingPipeline(meetingID, QStringLiteral("account"), std::make_shared<FakeSpeechDecoder>(), nullptr,
                                 configuration, log.handler()),
                 std::invalid_argument);
}

TEST(MeetingPipelineTest, DestroyingThePipelineFailsAWaitingFinish)
{
    // The test keeps its own reference, so the decoder and its latch can still be used after the
    // pipeline is gone.
    auto decoder = std::make_shared<FakeSpeechDecoder>();
    decoder->latch.close();
    EventLog log;
    auto pipeline = std::make_unique<MeetingPipeline>(meetingID, QStringLiteral("account"), decoder, nullptr,
                                                      MeetingPipeline::Configuration{}, log.handler());
    submitAll(*pipeline, audio(MeetingTrack::you, 0, 8192, speechLevel));
    QCoro::Task<std::vector<MeetingSegment>> finishing = pipeline->finish();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return decoder->latch.arrivals() == 1; }, waitMilliseconds));
    // Destroyed while a decode is running and finish is waiting. The test owns the task of finish,
    // which must end with CancelledError instead of staying suspended.
    pipeline.reset();
    decoder->latch.open();
    EXPECT_THROW(runBlocking(finishing), CancelledError);
    // Leaves time for the released decode to end; its result must not reach the log any more.
    QTest::qWait(50);
    EXPECT_TRUE(log.events.empty());
}

TEST(MeetingPipelineTest, ScoresByLevelWithoutADetector)
{
    auto decoder = std::make_shared<FakeSpeechDecoder>();
    EventLog log;
    MeetingPipeline pipeline(meetingID, QStringLiteral("account"), decoder, nullptr, {}, log.handler());
    // With nullptr as scorer the level decides: 0.0005 scores 0 and opens no utterance, while 0.01
    // lies above the 0.003 that already scores 0.5.
    submitAll(pipeline, audio(MeetingTrack::you, 0, 16000, 0.0005f));
    submitAll(pipeline, audio(MeetingTrack::others, 0, 16000, 0.01f));
    const std::vector<MeetingSegment> segments = runBlocking(pipeline.finish());
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].track, MeetingTrack::others);
    EXPECT_EQ(segments[0].speakerID, "others");
}

TEST(MeetingPipelineTest, LeavesChunksWaitingWhileRecognitionIsSuspended)
{
    PipelineFixture fixture;
    // Suspension holds back the scoring, not the intake: submit still accepts the chunk below.
    fixture.pipeline.setRecognitionSuspended(true);
    submitAll(fixture.pipeline, audio(MeetingTrack::you, 0, 8192, speechLevel));
    QTest::qWait(100);
    EXPECT_TRUE(fixture.scorer->calls.empty());
    fixture.pipeline.setRecognitionSuspended(false);
    // 8192 samples are two frames. Resuming must start the drain by itself, since no further chunk
    // arrives to set it going.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return fixture.scorer->calls.size() == 2; }, waitMilliseconds));
    EXPECT_EQ(fixture.finish().size(), 1u);
}

} // namespace
} // namespace vrell
