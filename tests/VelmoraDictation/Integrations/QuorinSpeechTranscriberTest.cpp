/*
 * Runs a speech transcriber against a fake host on loopback HTTP and checks what reaches that
 * host. A test makes a client from the host's connection file, prepares a transcriber with it,
 * then sends samples, a stream or an audio file through it. The fake records begin bodies, chunks,
 * finishes and cancels, and its routes can be replaced to make a step fail or stall. Those records
 * add up over a whole test, so checks inside loops compare against counts taken beforehand. The
 * last test drives the sample buffer alone, without a host.
 */
#include "Integrations/QuorinSpeechTranscriber.h"
#include "FakeQuorinDesk.h"
#include "Integrations/LoopbackQuorinSpeechClient.h"
#include "Integrations/QuorinComputeConnection.h"
#include "Integrations/QuorinSpeechStream.h"
#include "Integrations/SpeechBuffer.h"
#include "Platform/LoopbackListeners.h"
#include "Platform/PlatformServices.h"
#include "RunBlocking.h"
#include "WaitForEvent.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

namespace vrell {
namespace {

using testing::FakeQuorinDesk;
using testing::speechFailure;
using Reply = testing::LoopbackHttpServer::Reply;
using Kind = QuorinSpeechError::Kind;

// A mono 16-bit PCM WAV file of a quiet sine.
void writeWav(const QString &path, int rate, qint64 frames)
{
    // Two bytes per frame. The buffer may start uninitialized because the loop below writes every
    // sample.
    QByteArray data(frames * 2, Qt::Uninitialized);
    for (qint64 frame = 0; frame < frames; ++frame)
        qToLittleEndian(qint16(8000 * std::sin(double(frame) * 0.05)), data.data() + frame * 2);
    QByteArray header("RIFF");
    const auto add32 = [&header](quint32 value) {
        char bytes[4];
        qToLittleEndian(value, bytes);
        header.append(bytes, 4);
    };
    const auto add16 = [&header](quint16 value) {
        char bytes[2];
        qToLittleEndian(value, bytes);
        header.append(bytes, 2);
    };
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36, plus the samples.
    add32(quint32(36 + data.size()));
    header.append("WAVEfmt ");
    // A 16-byte format chunk: PCM, one channel, sample rate, bytes per second, bytes per frame,
    // bits per sample. At 44100 Hz that is 88200 bytes per second.
    add32(16);
    add16(1);
    add16(1);
    add32(quint32(rate));
    add32(quint32(rate * 2));
    add16(2);
    add16(16);
    header.append("data");
    add32(quint32(data.size()));
    QFile file(path);
    // A fatal assertion returns from this helper only, so the calling test carries on after
    // recording the failure.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(header + data);
}

class QuorinSpeechTranscriberTest : public ::testing::Test {
protected:
    // The identity is read from the connection file on each call, so the client expects the same
    // host that the file describes at that moment.
    std::shared_ptr<QuorinSpeechClient> client()
    {
        const QString identity = QuorinComputeConnection::read(desk.connectionPath()).identity();
        return std::make_shared<LoopbackQuorinSpeechClient>(
            desk.connectionPath(), identity, QStringLiteral("0B8E2C9A-4D1F-4E37-9A55-3C2D1E0F9A8B"),
            []() -> QCoro::Task<void> { co_return; }, PlatformServices::makeLoopbackListeners());
    }

    // Preparing talks to the host, so tests that count requests take their starting count after
    // this call.
    std::shared_ptr<QuorinSpeechTranscriber> readyTranscriber()
    {
        auto transcriber = std::make_shared<QuorinSpeechTranscriber>(client(), RecognitionMode::Fast, std::nullopt);
        runBlocking(transcriber->prepare({}));
        return transcriber;
    }

    // Covers every run since the fixture was built. Callers with several runs cut off the earlier
    // ones with mid().
    QList<qint64> sequences() const
    {
        QList<qint64> numbers;
        for (const auto &chunk : desk.chunks())
            numbers.append(chunk.sequence);
        return numbers;
    }

    QList<qsizetype> chunkSizes() const
    {
        QList<qsizetype> sizes;
        for (const auto &chunk : desk.chunks())
            sizes.append(chunk.samples);
        return sizes;
    }

    int requestCount() const { return int(desk.server().requests().size()); }

    // Must stay above the desk: members are built in declaration order and the desk needs this
    // path. Destruction runs in reverse, so the directory outlives the desk.
    QTemporaryDir folder;
    FakeQuorinDesk desk{folder.path()};
};

TEST_F(QuorinSpeechTranscriberTest, LoadingUntilPreparedThenReady)
{
    QuorinSpeechTranscriber transcriber(client(), RecognitionMode::Multilingual, QStringLiteral("fr"));
    EXPECT_EQ(transcriber.modelID(), QStringLiteral("openai_whisper-large-v3-v20240930_turbo_632MB"));
    EXPECT_EQ(transcriber.state(), TranscriberState::loading());
    EXPECT_FALSE(transcriber.modelIsDownloaded());
    // Before prepare() there is no stream to hand out, and transcribe() fails locally: the request
    // count is still zero after both.
    EXPECT_EQ(transcriber.makeStreamingTranscription(), nullptr);
    EXPECT_EQ(speechFailure(transcriber.transcribe({0.1f})), Kind::Unavailable);
    EXPECT_EQ(requestCount(), 0);

    QList<double> progress;
    runBlocking(transcriber.prepare([&progress](double value) { progress.append(value); }));
    EXPECT_EQ(progress, QList<double>{1.0});
    EXPECT_TRUE(transcriber.state().isReady());
    EXPECT_TRUE(transcriber.modelIsDownloaded());
    EXPECT_NE(transcriber.makeStreamingTranscription(), nullptr);

    // Full scale is allowed at both ends: 1.0 and -1.0 pass here, while 1.0001 is refused in the
    // invalid samples test.
    const Transcription result = runBlocking(transcriber.transcribe({0.1f, 1.0f, -1.0f}));
    EXPECT_EQ(result.text, QStringLiteral("hello from the host"));
    EXPECT_EQ(desk.beginBodies().last().value(QStringLiteral("languageCode")).toString(), QStringLiteral("fr"));
}

TEST_F(QuorinSpeechTranscriberTest, FailedPrepareKeepsTheHostsReason)
{
    QJsonObject busy = FakeQuorinDesk::readyCapabilities();
    busy.insert(QStringLiteral("available"), false);
    busy.insert(QStringLiteral("reason"), QStringLiteral("The voice model is updating."));
    // Replaces the normal capabilities reply, so prepare() reaches the host but is told that
    // speech is unavailable. The host's own reason must become the text of the failed state.
    desk.server().route("GET", QStringLiteral("/v1/speech/capabilities"), Reply::json(busy));
    QuorinSpeechTranscriber transcriber(client(), RecognitionMode::Fast, std::nullopt);
    bool called = false;
    EXPECT_EQ(speechFailure(transcriber.prepare([&called](double) { called = true; })), Kind::HostUnavailable);
    EXPECT_EQ(transcriber.state(), TranscriberState::failed(QStringLiteral("The voice model is updating.")));
    EXPECT_FALSE(called);
    EXPECT_FALSE(transcriber.modelIsDownloaded());
}

TEST_F(QuorinSpeechTranscriberTest, TooManySamplesAreRefusedBeforeAnyRequest)
{
    const auto transcriber = readyTranscriber();
    const int before = requestCount();
    // One sample over the limit is enough. The length is checked before a run begins, so the host
    // has nothing to cancel.
    EXPECT_EQ(speechFailure(transcriber->transcribe(std::vector<float>(SpeechBuffer::maxRunSamples + 1, 0.0f))),
              Kind::Unavailable);
    EXPECT_EQ(requestCount(), before);
}

TEST_F(QuorinSpeechTranscriberTest, ChunksAreFullAndNumberedWithoutGaps)
{
    const auto transcriber = readyTranscriber();
    struct Case {
        size_t samples;
        QList<qsizetype> sizes;
    };
    // 65536 samples fill one chunk exactly, with no empty chunk after it. One more sample gives a
    // second chunk of size 1. No samples give no chunks, yet the run is still finished.
    const Case cases[] = {{65536, {65536}}, {65537, {65536, 1}}, {0, {}}};
    for (const Case &testCase : cases) {
        const int chunksBefore = int(desk.chunks().size());
        const int finishesBefore = desk.finishes();
        runBlocking(transcriber->transcribe(std::vector<float>(testCase.samples, 0.25f)));
        EXPECT_EQ(chunkSizes().mid(chunksBefore), testCase.sizes) << testCase.samples;
        // Numbering starts at 0 again for each run, so 65537 samples give 0 and 1 whatever was
        // sent before.
        QList<qint64> expected;
        for (qsizetype index = 0; index < testCase.sizes.size(); ++index)
            expected.append(index);
        EXPECT_EQ(sequences().mid(chunksBefore), expected) << testCase.samples;
        EXPECT_EQ(desk.finishes(), finishesBefore + 1) << testCase.samples;
    }
    EXPECT_EQ(desk.cancels(), 0);
}

TEST_F(QuorinSpeechTranscriberTest, InvalidSamplesFailTheRunAndCancelItOnTheHost)
{
    const auto transcriber = readyTranscriber();
    // NaN compares false with everything, so a plain "greater than 1" test would let it through.
    // The valid 0.5 in front shows that one bad sample fails the whole run.
    for (const float bad : {1.0001f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        const int cancels = desk.cancels();
        EXPECT_EQ(speechFailure(transcriber->transcribe({0.5f, bad})), Kind::Audio);
        EXPECT_EQ(desk.cancels(), cancels + 1);
    }
    // Holds across all three runs: the valid first sample is not sent on its own either.
    EXPECT_TRUE(desk.chunks().isEmpty());
    EXPECT_EQ(desk.finishes(), 0);
}

TEST_F(QuorinSpeechTranscriberTest, StreamDeliversPreviewsAndIgnoresSamplesAfterFinish)
{
    // Set before the stream is made so that the event is there when the client asks for it. It
    // carries the desk's run ID, matching the run being followed.
    desk.events = "data: {\"id\":1,\"runId\":\"" + desk.runID.toUtf8()
        + "\",\"type\":\"transcript\",\"confirmed\":\"hello\",\"volatile\":\"there\"}\n";
    const auto stream = readyTranscriber()->makeStreamingTranscription();
    ASSERT_NE(stream, nullptr);
    stream->append(std::vector<float>(1000, 0.1f));
    const std::optional<LiveTranscript> preview = runBlocking(stream->nextUpdate());
    ASSERT_TRUE(preview);
    EXPECT_EQ(*preview, (LiveTranscript{QStringLiteral("hello"), QStringLiteral("there")}));

    // A QCoro task starts running when it is called, so the stream is already finishing when the
    // next 500 samples arrive. They are dropped, and the host sees only the first 1000.
    auto finishing = stream->finish();
    stream->append(std::vector<float>(500, 0.1f));
    EXPECT_EQ(runBlocking(finishing).text, QStringLiteral("hello from the host"));
    EXPECT_EQ(chunkSizes(), QList<qsizetype>{1000});
    // An empty result marks the end of the previews.
    EXPECT_FALSE(runBlocking(stream->nextUpdate()));
}

TEST_F(QuorinSpeechTranscriberTest, CancellingABegunRunCancelsItOnTheHostOnce)
{
    desk.events = QByteArray();
    // The events reply is held open, so the run is still live when it is cancelled.
    desk.server().route("GET", QStringLiteral("/v1/speech/runs/%1/events").arg(desk.runID), Reply::stall());
    const auto stream = readyTranscriber()->makeStreamingTranscription();
    ASSERT_TRUE(vrell::testing::waitWithin([this] { return !desk.beginBodies().isEmpty(); }, 10000));
    // A recorded begin body only shows that the request arrived. The events path contains the run
    // ID, so waiting for it as well makes sure the run is under way before the cancel.
    ASSERT_TRUE(vrell::testing::waitWithin(
        [this] { return desk.requestsWithPath(QStringLiteral("/v1/speech/runs/%1/events").arg(desk.runID)) > 0; },
        10000));
    runBlocking(stream->cancel());
    EXPECT_EQ(desk.cancels(), 1);
    EXPECT_FALSE(runBlocking(stream->nextUpdate()));
    EXPECT_THROW(runBlocking(stream->finish()), CancelledError);
    desk.server().releaseStalled();
}

TEST_F(QuorinSpeechTranscriberTest, CancelWhileBeginIsPendingStillCancelsTheRunTheHostMade)
{
    const auto transcriber = readyTranscriber();
    desk.holdBegin();
    const auto stream = transcriber->makeStreamingTranscription();
    ASSERT_TRUE(vrell::testing::waitWithin([this] { return !desk.beginBodies().isEmpty(); }, 10000));
    // Started while the begin reply is held, and awaited only after its release. The run still has
    // to be cancelled on the host once that reply arrives, or it would be left open there.
    auto cancelling = stream->cancel();
    desk.releaseBegin();
    runBlocking(cancelling);
    EXPECT_EQ(desk.cancels(), 1);
    EXPECT_TRUE(desk.chunks().isEmpty());
    EXPECT_EQ(desk.finishes(), 0);
}

TEST_F(QuorinSpeechTranscriberTest, FailedBeginEndsPreviewsWithoutCancel)
{
    const auto transcriber = readyTranscriber();
    // Replaced only after prepare() has succeeded, so just the begin request fails. No run was
    // made, hence no cancel is expected, and previews end instead of waiting.
    desk.server().route("POST", QStringLiteral("/v1/speech/runs"), Reply::bytes("{}", 500));
    const auto stream = transcriber->makeStreamingTranscription();
    EXPECT_FALSE(runBlocking(stream->nextUpdate()));
    EXPECT_EQ(speechFailure(stream->finish()), Kind::Unavailable);
    EXPECT_EQ(desk.cancels(), 0);
}

TEST_F(QuorinSpeechTranscriberTest, AudioFileIsResampledTo16kHzAndSentInChunks)
{
    const QString wav = folder.filePath(QStringLiteral("ten-seconds.wav"));
    writeWav(wav, 44100, 441000);
    const auto transcriber = readyTranscriber();
    EXPECT_EQ(runBlocking(transcriber->transcribeFile(wav)).text, QStringLiteral("hello from the host"));

    const QList<qsizetype> sizes = chunkSizes();
    ASSERT_EQ(sizes.size(), 3);
    EXPECT_EQ(sizes[0], 65536);
    EXPECT_EQ(sizes[1], 65536);
    // Ten seconds at 16 kHz is 160000 samples: two full chunks and about 28928 in the last. The
    // margin of 50 allows for rounding at the edges of the resampler.
    EXPECT_NEAR(double(sizes[0] + sizes[1] + sizes[2]), 160000.0, 50.0);
    EXPECT_EQ(sequences(), (QList<qint64>{0, 1, 2}));
}

TEST_F(QuorinSpeechTranscriberTest, AudioFileOverTenMinutesIsRefusedWithoutContactingTheHost)
{
    const QString wav = folder.filePath(QStringLiteral("long.wav"));
    // 4804000 frames at 8000 Hz last 600.5 seconds, half a second over. The low rate keeps the
    // file small.
    writeWav(wav, 8000, 8000 * 600 + 4000);
    const auto transcriber = readyTranscriber();
    const int before = requestCount();
    EXPECT_EQ(speechFailure(transcriber->transcribeFile(wav)), Kind::Audio);
    EXPECT_EQ(requestCount(), before);
}

TEST(QuorinSpeechBufferTest, KeepsTheRunWithinItsLimits)
{
    SpeechBuffer buffer;
    buffer.append(std::vector<float>(SpeechBuffer::maxRunSamples, 0.0f));
    buffer.finish();
    size_t taken = 0;
    for (;;) {
        SpeechBuffer::Chunk chunk = buffer.next();
        // Added before the done check, because the chunk that reports done may itself carry
        // samples.
        taken += chunk.samples.size();
        EXPECT_LE(chunk.samples.size(), SpeechBuffer::maxChunk);
        if (chunk.done)
            break;
    }
    EXPECT_EQ(taken, SpeechBuffer::maxRunSamples);

    SpeechBuffer over;
    over.append(std::vector<float>(SpeechBuffer::maxRunSamples, 0.0f));
    over.append(std::vector<float>{0.0f});
    // Going over the limit does not throw in append(); the error comes out of next().
    EXPECT_THROW(over.next(), QuorinSpeechError);

    SpeechBuffer waiting;
    waiting.append(std::vector<float>(100, 0.0f));
    // A partial chunk is held back until it fills up or finish() is called. Until then next()
    // returns nothing and is not done, so a caller must not take an empty chunk for the end.
    const SpeechBuffer::Chunk early = waiting.next();
    EXPECT_TRUE(early.samples.empty());
    EXPECT_FALSE(early.done);
}

} // namespace
} // namespace vrell
