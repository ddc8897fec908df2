/*
 * Drives MeetingSession and MeetingChunkInbox with fake devices, a fake scorer and fake decoders,
 * so that start, pause, stop, failure and overload can be checked without real audio hardware.
 * Audio handed to the fake microphone passes through MeetingMicCapture into the session, which
 * writes it to the meeting folder and transcribes it; what the session reports comes back through
 * callbacks into Owner. The session's device factories read the fixture's fakes and clock through
 * its this pointer, so a test puts new fakes in place before it starts a session. Tests move the
 * clock by hand before the call that stops capture, and wait on file size or on reports before
 * they check work that finishes later.
 */
#include "MeetingTranscription/MeetingSession.h"
#include "FakeLaggingRecogniser.h"
#include "FakeMeetingMicrophoneBackend.h"
#include "FakeSlowRecogniser.h"
#include "FakeSystemAudioOutput.h"
#include "MeetingCapture/MeetingCaptureError.h"
#include "MeetingCapture/MeetingMicCapture.h"
#include "MeetingCapture/SystemAudioTap.h"
#include "MeetingTranscription/MeetingChunkInbox.h"
#include "RunBlocking.h"
#include "SpeakerSeparation/SpeakerSeparator.h"
#include "WaitForEvent.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <optional>
#include <thread>

#include <csignal>
#include <sys/resource.h>

using namespace vrell;

namespace {

// Host times here are in nanoseconds. The starting point is 1000 seconds in rather than zero, so a
// test can also name a moment before it, such as at(-0.2).
constexpr HostTime epoch = 1'000'000'000'000;

HostTime at(double seconds)
{
    return HostTime(double(epoch) + seconds * 1e9);
}

MeetingPCMChunk chunk(const QUuid &meeting, MeetingTrack track, double start)
{
    // 160 samples at 16000 Hz last 10 ms, so chunks of one track whose starts are 0.01 apart
    // follow each other without a gap.
    return {meeting, track, std::vector<float>(160, 0.0f), start, 16000};
}

// Utterances are always the same words, with a confidence the pipeline keeps.
class FakeDecoder final : public MeetingSpeechDecoding {
public:
    QCoro::Task<Transcription> transcribe(std::vector<float>) override
    {
        Transcription transcription;
        transcription.text = QStringLiteral("hello there");
        transcription.confidence = 0.9f;
        co_return transcription;
    }
};

// A frame is speech when it is loud.
class FakeScorer final : public MeetingSpeechScoring {
public:
    QCoro::Task<float> score(std::vector<float> samples, MeetingTrack, bool) override
    {
        float peak = 0;
        for (float sample : samples)
            peak = std::max(peak, std::abs(sample));
        // The tone of tone48k() peaks at 0.5 and scores 0.9, while the zeros used for pauses score
        // 0. The limit of 0.1 leaves wide room between the two for what resampling does to the
        // level.
        co_return peak >= 0.1f ? 0.9f : 0.0f;
    }
};

// Each call starts at phase zero. 440 Hz makes a whole number of cycles in one second, and 220 in
// half a second, so tones delivered back to back join without a jump.
std::vector<float> tone48k(double seconds)
{
    std::vector<float> samples(std::size_t(seconds * 48000));
    for (std::size_t frame = 0; frame < samples.size(); ++frame)
        samples[frame] = float(0.5 * std::sin(2 * std::numbers::pi * 440 * double(frame) / 48000));
    return samples;
}

// A separator whose diarizer finds nothing; prepared or not as the test needs.
class SilentDiarizer final : public MeetingSpeakerDiarizing {
public:
    QCoro::Task<std::vector<SpeakerTurn>> turns(QString, ProgressCallback, CancellationToken) override { co_return {}; }
};

std::shared_ptr<SpeakerSeparator> separator()
{
    // The first callable builds the diarizer and the second does the labelling. The labelling
    // hands the segments back untouched and adds a fixed roster of two, so a test can tell from
    // the roster whether labels were applied while the transcript stays comparable.
    return SpeakerSeparator::make(
        [](bool, SpeakerSeparator::ProgressCallback, CancellationToken)
            -> QCoro::Task<std::shared_ptr<MeetingSpeakerDiarizing>> { co_return std::make_shared<SilentDiarizer>(); },
        [](const std::vector<MeetingSegment> &segments, const std::vector<SpeakerTurn> &) {
            return SpeakerSeparator::Labelling{
                segments,
                {{QStringLiteral("you"), QStringLiteral("You")}, {QStringLiteral("others"), QStringLiteral("Others")}}};
        });
}

// What the owner of a session heard, on the main thread.
struct Owner {
    // Read through the first callback each time the session asks. Setting it to false makes the
    // session's owner stale: start() then throws CancelledError and resumeAfterDictation() changes
    // nothing.
    bool current = true;
    std::vector<std::vector<MeetingSegment>> segmentLists;
    std::vector<std::pair<float, float>> levels;
    // Issues carry failures to save the audio; notices carry the message that transcription fell
    // behind, which leaves the recording running. Tests compare the two lists separately, so a
    // text in the wrong one fails.
    QStringList issues;
    QStringList notices;
    int cancelled = 0;

    // The callbacks hold this object's address, so it must outlive the session. Assigning a fresh
    // Owner() to the fixture's member clears the records but keeps the address valid. Nothing here
    // is locked, which is why the reports have to arrive on the main thread.
    MeetingSessionCallbacks callbacks()
    {
        return {[this] { return current; },
                [this](const std::vector<MeetingSegment> &segments) { segmentLists.push_back(segments); },
                [this](float microphone, float system) { levels.emplace_back(microphone, system); },
                [this](const QString &text) { issues.append(text); },
                [this](const QString &text) { notices.append(text); }};
    }
};

class MeetingSessionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Both factories look up the fakes and the permission when they are called, not when devices()
    // runs. Replacing microphone or systemAudio therefore takes effect only for captures that have
    // not been built yet.
    MeetingSession::CaptureDevices devices()
    {
        return {[this](MeetingCaptureContext context, MeetingCaptureStream::ChunkConsumer onChunk,
                       MeetingCaptureStream::LevelConsumer onLevel, MeetingCaptureStream::ErrorConsumer onError) {
                    return std::make_unique<MeetingMicCapture>(
                        context, std::move(onChunk), std::move(onLevel), std::move(onError),
                        [this] { return microphoneAllowed; },
                        [this] { return std::make_unique<vrell::testing::FakeMeetingMicrophoneBackend>(microphone); });
                },
                [this](MeetingCaptureContext context, MeetingCaptureStream::ChunkConsumer onChunk,
                       MeetingCaptureStream::LevelConsumer onLevel, MeetingCaptureStream::ErrorConsumer onError) {
                    // Counted before the tap exists, so an attempt that later fails to start is
                    // included.
                    ++tapsBuilt;
                    return std::make_unique<SystemAudioTap>(context, std::move(onChunk), std::move(onLevel),
                                                            std::move(onError), systemAudio);
                },
                [this] { return clock.load(); }};
    }

    std::unique_ptr<MeetingSession> makeSession(
        bool microphoneOnly = false, bool diarization = false,
        std::shared_ptr<SpeakerSeparator> speakerSeparator = separator(),
        std::shared_ptr<MeetingSpeechDecoding> decoder = std::make_shared<FakeDecoder>())
    {
        // Raising sessionsMade gives each session a folder of its own, meeting-1, meeting-2 and so
        // on, and makes microphoneFileSize() follow the newest one. A test that holds two sessions
        // can therefore measure only the second.
        return std::make_unique<MeetingSession>(
            meetingID, QStringLiteral("account"), meetingFolder(++sessionsMade), microphoneOnly, std::nullopt,
            diarization, std::move(decoder), std::make_shared<FakeScorer>(), std::move(speakerSeparator),
            owner.callbacks(), [this] { ++owner.cancelled; }, devices());
    }

    QString meetingFolder(int session) const { return folder.filePath(QStringLiteral("meeting-%1").arg(session)); }
    // Bytes of the latest session's microphone file.
    qint64 microphoneFileSize() const
    {
        // QFileInfo gives a size of 0 for a file that does not exist yet, so waits on this value
        // may begin before the writer has created it.
        return QFileInfo(QDir(meetingFolder(sessionsMade)).filePath(QStringLiteral("you.caf"))).size();
    }
    // Hands the microphone one second of 48 kHz audio stamped at `second`
    // and waits until the writer has the seconds before it in the file (the
    // resampler holds a little back), so its queue never overflows.
    void speakSecond(int second, bool loud)
    {
        microphone->deliver(loud ? tone48k(1) : std::vector<float>(48000, 0.0f), at(second));
        // The file holds 16000 samples of 4 bytes for each second. After second 3 is delivered
        // this waits for 3 * 64000 = 192000 bytes, which is seconds 0 to 2; for second 0 the bound
        // is 0 and the wait ends at once. A failed assertion here leaves only this helper, not the
        // calling test.
        ASSERT_TRUE(vrell::testing::waitForEvent([&] { return microphoneFileSize() >= second * 16000 * 4; })) << second;
    }

    // A meeting of two seconds of speech in every three whose transcription
    // fell behind: the recording has all of it, the owner was told once, and
    // every burst is in the transcript, the skipped ones included, with
    // nothing in the pauses.
    void expectTheWholeMeetingTranscribed(const MeetingSessionResult &result, int meetingSeconds) const
    {
        EXPECT_NEAR(result.duration, meetingSeconds, 0.01) << "the recording has the whole meeting";
        EXPECT_TRUE(owner.issues.isEmpty()) << owner.issues.join(QLatin1Char('\n')).toStdString();
        // Comparing the whole list checks the wording and also that the notice came exactly once.
        EXPECT_EQ(owner.notices,
                  QStringList{QStringLiteral("Meeting transcription could not keep up. Some speech was "
                                             "skipped; the recording remains available until processing "
                                             "finishes.")});
        EXPECT_TRUE(std::is_sorted(result.segments.begin(), result.segments.end(),
                                   [](const MeetingSegment &a, const MeetingSegment &b) { return a.start < b.start; }));
        // Bursts start at 0, 3, 6 and so on, and last two seconds; any overlap with a segment
        // counts as heard. The check after this loop shifts each start by 0.3 before taking it
        // modulo 3: a start at 2.75, just ahead of the burst at 3, gives 0.05 and passes, while
        // one at 2.5, inside the pause, gives 2.8 and fails.
        for (int burst = 0; burst < meetingSeconds; burst += 3) {
            const bool heard = std::any_of(
                result.segments.begin(), result.segments.end(),
                [&](const MeetingSegment &s) { return s.start < burst + 2 && s.end > burst; });
            EXPECT_TRUE(heard) << "speech at " << burst << " s";
        }
        // A scored frame reaches up to a quarter second before a burst.
        for (const MeetingSegment &segment : result.segments)
            EXPECT_LT(std::fmod(segment.start + 0.3, 3.0), 2.3) << segment.start;
    }

    // Gives the message of a failed start, or an empty string when start() returned normally.
    // Exceptions of other types pass through to the test, so a CancelledError is not mistaken for
    // a capture error.
    static QString captureErrorOf(MeetingSession &session)
    {
        try {
            runBlocking(session.start());
        } catch (const MeetingCaptureError &error) {
            return error.message();
        }
        return {};
    }

    // Declared first and so destroyed last among the members; the directory and the recordings in
    // it are removed then.
    QTemporaryDir folder;
    const QUuid meetingID = QUuid::createUuid();
    // Moved only by the tests, so elapsed times are exact: a session started at epoch and stopped
    // at at(1) reports 1.0 however long the test really took.
    std::atomic<HostTime> clock{epoch};
    bool microphoneAllowed = true;
    int tapsBuilt = 0;
    int sessionsMade = 0;
    // Held by shared pointer because the capture objects get the same fake: the test can still
    // read its runs after a session has stopped or dropped its microphone.
    std::shared_ptr<vrell::testing::FakeMicrophoneRuns> microphone =
        std::make_shared<vrell::testing::FakeMicrophoneRuns>();
    std::shared_ptr<vrell::testing::FakeSystemAudioOutput> systemAudio =
        std::make_shared<vrell::testing::FakeSystemAudioOutput>();
    Owner owner;
};

} // namespace

// Two threads append at once, one for each track. The expected record is strict pairs, writer then
// transcription, for the same chunk, which holds only if the inbox finishes one chunk with both
// consumers before it takes the next from either thread.
TEST(MeetingSessionInbox, BothConsumersSeeOneOrderAcrossTracks)
{
    std::mutex lock;
    std::vector<std::pair<char, double>> seen;
    const auto record = [&](char consumer) {
        return [&, consumer](const MeetingPCMChunk &piece) {
            std::lock_guard guard(lock);
            // Starts run from 0 to 4.99 on both tracks, so adding 1000 for the others keeps equal
            // times on different tracks apart.
            seen.emplace_back(consumer, piece.start + (piece.track == MeetingTrack::others ? 1000 : 0));
            return true;
        };
    };
    MeetingChunkInbox inbox(record('w'), record('t'), [](const QString &) {});
    const QUuid meeting = QUuid::createUuid();
    const auto feed = [&](MeetingTrack track) {
        for (int index = 0; index < 500; ++index)
            inbox.append(chunk(meeting, track, index * 0.01));
    };
    std::thread you(feed, MeetingTrack::you);
    std::thread others(feed, MeetingTrack::others);
    you.join();
    others.join();

    // 500 chunks on each of 2 tracks, each seen by 2 consumers, make 2000 entries. The threads are
    // joined by now, so the list can be read without the lock.
    ASSERT_EQ(seen.size(), 2000u);
    for (std::size_t index = 0; index < seen.size(); index += 2) {
        EXPECT_EQ(seen[index].first, 'w');
        EXPECT_EQ(seen[index + 1].first, 't');
        EXPECT_EQ(seen[index].second, seen[index + 1].second);
    }
}

// A refusal of the file closes the inbox; transcription that cannot take a
// chunk skips it, and the recording goes on.
TEST(MeetingSessionInbox, OnlyTheWritersRefusalClosesIt)
{
    // With a refusing writer, the third write is counted but its chunk does not go on to
    // transcription, and chunks four to six reach neither consumer: 3 writes, 2 transcriptions.
    // The transcription callback returns nothing, so it gives the inbox no answer that could close
    // it, and with an accepting writer all six chunks reach both.
    struct Case {
        const char *name;
        bool writerRefuses;
        QStringList issues;
        int writes;
        int transcriptions;
        bool closed;
    };
    const std::vector<Case> cases{
        {"writer refuses", true, {QStringLiteral("Meeting audio could not be saved. Capture stopped.")}, 3, 2, true},
        {"transcription refuses", false, {}, 6, 6, false},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        int writes = 0;
        int transcriptions = 0;
        QStringList issues;
        // The third chunk is refused by one of them.
        MeetingChunkInbox inbox([&](const MeetingPCMChunk &) { return !(++writes == 3 && item.writerRefuses); },
                                [&](const MeetingPCMChunk &) { ++transcriptions; },
                                [&](const QString &text) { issues.append(text); });
        const QUuid meeting = QUuid::createUuid();
        for (int index = 0; index < 6; ++index)
            inbox.append(chunk(meeting, index % 2 ? MeetingTrack::others : MeetingTrack::you, index));
        EXPECT_EQ(inbox.isClosed(), item.closed);
        EXPECT_EQ(issues, item.issues);
        EXPECT_EQ(writes, item.writes);
        EXPECT_EQ(transcriptions, item.transcriptions);
    }
}

// A failed start must leave nothing running and must cancel the session by itself. Afterwards
// finish() throws CancelledError, and an explicit cancel() completes without calling the owner's
// cancel callback a second time.
TEST_F(MeetingSessionTest, StartFailureCancelsTheSessionAndGivesTheCaptureError)
{
    struct Case {
        const char *name;
        bool microphoneAllowed;
        std::optional<QString> systemAudioError;
        QString error;
        // One in both cases: the tap is built even when the microphone is not allowed.
        int tapsBuilt;
    };
    const std::vector<Case> cases{
        {"microphone not allowed", false, std::nullopt, MeetingCaptureError::denied().message(), 1},
        {"no system audio", true, QStringLiteral("No system audio output is available."),
         QStringLiteral("No system audio output is available."), 1},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        // The cases share one fixture, so the records and fakes are replaced before each session
        // is made. Otherwise runs and counts of the earlier case would leak into this one.
        owner = Owner();
        microphone = std::make_shared<vrell::testing::FakeMicrophoneRuns>();
        systemAudio = std::make_shared<vrell::testing::FakeSystemAudioOutput>();
        systemAudio->failBuilds(item.systemAudioError);
        microphoneAllowed = item.microphoneAllowed;
        tapsBuilt = 0;
        auto session = makeSession();

        EXPECT_EQ(captureErrorOf(*session), item.error);
        EXPECT_EQ(owner.cancelled, 1);
        EXPECT_EQ(tapsBuilt, item.tapsBuilt);
        for (const auto &run : microphone->runs)
            EXPECT_TRUE(run.stopped);
        EXPECT_THROW(runBlocking(session->finish()), CancelledError);
        runBlocking(session->cancel());
        EXPECT_EQ(owner.cancelled, 1);
    }
}

// A start refused this early differs from one that fails: no tap or microphone run is created, and
// the owner's cancel callback is not called, since there was nothing to tear down.
TEST_F(MeetingSessionTest, StartOnACancelledOrStaleSessionBuildsNothing)
{
    auto stale = makeSession();
    owner.current = false;
    EXPECT_THROW(runBlocking(stale->start()), CancelledError);
    owner.current = true;
    auto revoked = makeSession();
    revoked->revokeCapture();
    EXPECT_THROW(runBlocking(revoked->start()), CancelledError);
    EXPECT_EQ(tapsBuilt, 0);
    EXPECT_TRUE(microphone->runs.empty());
    EXPECT_EQ(owner.cancelled, 0);
}

// A second start would build a second microphone and tap while the first
// pair runs on with nobody to stop it.
TEST_F(MeetingSessionTest, ASecondStartIsRefusedAndLeavesTheRunningCaptureAlone)
{
    auto session = makeSession();
    ASSERT_EQ(captureErrorOf(*session), QString());
    // The refusal comes as a capture error, yet unlike a failed first start it must not cancel the
    // session. The single run is still going, and only the later cancel() stops it and releases
    // the system audio.
    EXPECT_EQ(captureErrorOf(*session), QStringLiteral("Meeting microphone is already started or stopped."));
    EXPECT_EQ(microphone->runs.size(), 1u);
    EXPECT_EQ(tapsBuilt, 1);
    EXPECT_EQ(owner.cancelled, 0);
    EXPECT_FALSE(microphone->runs[0].stopped);

    runBlocking(session->cancel());
    EXPECT_TRUE(microphone->runs[0].stopped);
    EXPECT_TRUE(systemAudio->everythingReleased());
}

TEST_F(MeetingSessionTest, PausesAndResumesTheMicrophoneAroundADictation)
{
    auto session = makeSession(true);
    // Pausing works before the capture has started: the state is kept, and one report of zero
    // levels tells the owner that the meter is at rest.
    session->pauseForDictation();
    EXPECT_TRUE(session->isMicrophonePaused());
    EXPECT_EQ(owner.levels, (std::vector<std::pair<float, float>>{{0.0f, 0.0f}}));
    session->resumeAfterDictation();
    EXPECT_FALSE(session->isMicrophonePaused());

    ASSERT_EQ(captureErrorOf(*session), QString());
    session->pauseForDictation();
    EXPECT_TRUE(microphone->runs[0].stopped);

    // The resume is dropped, not postponed: once the owner is current again, it takes another
    // resumeAfterDictation() to clear the pause.
    owner.current = false;
    session->resumeAfterDictation();
    EXPECT_TRUE(session->isMicrophonePaused()) << "a stale owner gets nothing back";
    owner.current = true;
    session->resumeAfterDictation();
    EXPECT_FALSE(session->isMicrophonePaused());
    // Resuming opens a second microphone run instead of reviving the stopped one. The run may
    // appear a little after the call returns, hence the wait.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return microphone->runs.size() == 2; }, 5000));
    EXPECT_FALSE(microphone->runs[1].stopped);

    QCoro::Task<MeetingSessionResult> finishing = session->finish();
    runBlocking(finishing);
    const std::size_t reports = owner.levels.size();
    session->pauseForDictation();
    EXPECT_EQ(owner.levels.size(), reports) << "nothing to pause after the end";
}

TEST_F(MeetingSessionTest, CancelRunsOnceAndKeepsTheFirstStopTime)
{
    auto session = makeSession();
    ASSERT_EQ(captureErrorOf(*session), QString());
    // The session began with the clock at epoch, so this stop lies 0.2 seconds before its start
    // and must be reported as 0, not as a negative time.
    clock = at(-0.2);
    session->revokeCapture();
    EXPECT_EQ(session->stoppedElapsed(), 0.0) << "a stop before the epoch counts as its start";

    clock = at(3);
    // QCoro tasks begin running when they are called, so the second cancel() is made before anyone
    // has waited for the first. Both must complete, with one call to the owner. The clock now
    // stands at 3, but the stop time set by revokeCapture() stays.
    QCoro::Task<void> first = session->cancel();
    QCoro::Task<void> second = session->cancel();
    runBlocking(first);
    runBlocking(second);
    EXPECT_EQ(owner.cancelled, 1);
    EXPECT_EQ(session->stoppedElapsed(), 0.0);
    EXPECT_THROW(runBlocking(session->finish()), CancelledError);
    runBlocking(session->cancel());
    EXPECT_EQ(owner.cancelled, 1);
}

// One result has room for one message. A note about speaker separation takes it ahead of the
// cleanup note, and cleanup is mentioned only when separation has nothing to say.
TEST_F(MeetingSessionTest, FinishMessageAndDuration)
{
    struct Case {
        const char *name;
        bool microphoneOnly;
        bool diarization;
        int failingReleases;
        bool preparedSeparator;
        bool cancelledSeparator;
        std::optional<QString> message;
    };
    const QString cleanup = QStringLiteral("System audio cleanup needs a retry.");
    const QString unavailable = QStringLiteral(
        "Speaker separation is unavailable. Other participants are labeled Others.");
    const std::vector<Case> cases{
        {"nothing to say", false, false, 0, false, false, std::nullopt},
        {"tap cleanup pending", false, false, 1, false, false, cleanup},
        {"separation note wins over cleanup", false, true, 1, false, false, unavailable},
        {"separation cancelled", false, true, 1, true, true,
         QStringLiteral("Speaker separation was cancelled. The transcript remains available.")},
        {"separated cleanly", false, true, 0, true, false, std::nullopt},
        {"microphone only still separates", true, true, 0, false, false, unavailable},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        systemAudio = std::make_shared<vrell::testing::FakeSystemAudioOutput>();
        microphone = std::make_shared<vrell::testing::FakeMicrophoneRuns>();
        owner = Owner();
        tapsBuilt = 0;
        // The previous case left the clock at at(1), and a session started there would measure
        // from the wrong moment.
        clock = epoch;
        auto speakerSeparator = separator();
        // Preparing has to come before cancelling: the cancelled case needs a separator that was
        // ready and then stopped, which gives a different message from one that was never
        // prepared.
        if (item.preparedSeparator)
            runBlocking(speakerSeparator->prepare(true, [](double) {}));
        if (item.cancelledSeparator)
            runBlocking(speakerSeparator->cancel());
        auto session = makeSession(item.microphoneOnly, item.diarization, speakerSeparator);
        ASSERT_EQ(captureErrorOf(*session), QString());
        // Three seconds of microphone audio from the epoch, stopped after one:
        // the files hold what was captured, not just the stop time.
        for (int second = 0; second < 3; ++second)
            microphone->deliver(tone48k(1), at(second));
        // Set after the start and before finish(), so the tap comes up normally and only its
        // teardown meets the failure.
        systemAudio->failReleases(item.failingReleases);
        clock = at(1);
        const MeetingSessionResult result = runBlocking(session->finish());

        EXPECT_EQ(result.message, item.message);
        EXPECT_TRUE(owner.issues.isEmpty()) << owner.issues.join(QLatin1Char('\n')).toStdString();
        // The duration follows the audio in the files, 3 seconds, although the stop time is 1.0.
        // The tolerance of 0.01 seconds equals 160 samples at 16 kHz.
        EXPECT_NEAR(result.duration, 3.0, 0.01);
        EXPECT_EQ(tapsBuilt, item.microphoneOnly ? 0 : 1);
        EXPECT_EQ(session->stoppedElapsed(), 1.0);
        // A cancelled separation leaves the roster empty, while an unavailable one still labels
        // the speakers and must give both entries.
        if (item.cancelledSeparator) {
            EXPECT_TRUE(result.roster.empty());
        } else if (item.diarization) {
            EXPECT_EQ(result.roster.size(), 2u);
        }
        // The tone is one utterance of the microphone, live and in the result.
        ASSERT_FALSE(result.segments.empty());
        EXPECT_EQ(result.segments.front().track, MeetingTrack::you);
        EXPECT_EQ(result.segments.front().text, QStringLiteral("hello there"));
        ASSERT_FALSE(owner.segmentLists.empty());
        // The segment keeps its id from the live list to the final result, so an owner can match
        // the two.
        EXPECT_EQ(owner.segmentLists.back().front().id, result.segments.front().id);
        EXPECT_TRUE(std::is_sorted(result.segments.begin(), result.segments.end(),
                                   [](const MeetingSegment &a, const MeetingSegment &b) { return a.start < b.start; }));
    }
}

// Audio stamped past the day the files can hold: the writer records the
// failure, the owner hears of it, and finish() ends with it.
TEST_F(MeetingSessionTest, AWriterFailureReachesTheOwnerAndEndsFinish)
{
    auto session = makeSession(true);
    ASSERT_EQ(captureErrorOf(*session), QString());
    // 90,000 seconds is past the 86,400 of one day.
    microphone->deliver(tone48k(0.5), at(90'000));
    clock = at(1);
    QString failure;
    try {
        runBlocking(session->finish());
    } catch (const MeetingCaptureError &error) {
        failure = error.message();
    }
    const QString expected = QStringLiteral(
        "Meeting audio has an invalid timestamp or exceeds the 24-hour capture limit.");
    EXPECT_EQ(failure, expected);
    // The report to the owner may come after finish() has already thrown, so it is waited for and
    // not checked at once.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return owner.issues.contains(expected); }, 5000));
    EXPECT_EQ(owner.cancelled, 0) << "a failed finish leaves cancelling to the owner";
    runBlocking(session->cancel());
    EXPECT_EQ(owner.cancelled, 1);
}

TEST_F(MeetingSessionTest, AfterRevokingNoLevelOrEventReachesTheOwner)
{
    auto session = makeSession(true);
    ASSERT_EQ(captureErrorOf(*session), QString());
    session->revokeCapture();
    microphone->deliver(tone48k(0.5), epoch);
    // qWait keeps the event loop running, so a report already queued for the main thread would be
    // delivered and caught. Without it the checks below would pass merely because nothing had had
    // time to arrive.
    QTest::qWait(100);
    EXPECT_TRUE(owner.levels.empty());
    EXPECT_TRUE(owner.segmentLists.empty());
    runBlocking(session->cancel());
    EXPECT_EQ(owner.cancelled, 1);
}

// A recogniser slower than real time: once the backlog of transcription
// passes its bound, transcription skips audio and says so, the recording
// goes on for the whole meeting, and the skipped speech is transcribed from
// the file when the meeting ends.
TEST_F(MeetingSessionTest, ALaggingRecogniserCostsNeitherTheRecordingNorTheTranscript)
{
    const auto recogniser = std::make_shared<vrell::testing::FakeSlowRecogniser>();
    auto session = makeSession(true, false, separator(), recogniser);
    ASSERT_EQ(captureErrorOf(*session), QString());
    // Two seconds of speech in every three, for a minute and a half.
    constexpr int meetingSeconds = 90;
    const auto loud = [](int second) { return second % 3 < 2; };
    // The first three seconds hold a whole burst and its pause, enough for one decode to start.
    // Waiting for that decode before sending more fixes the point from which the backlog builds.
    for (int second = 0; second < 3; ++second)
        speakSecond(second, loud(second));
    ASSERT_TRUE(vrell::testing::waitForEvent([&] { return recogniser->decodesStarted() == 1; }));
    for (int second = 3; second < meetingSeconds; ++second)
        speakSecond(second, loud(second));
    EXPECT_TRUE(owner.issues.isEmpty()) << owner.issues.join(QLatin1Char('\n')).toStdString();

    // Released only after all 90 seconds are recorded, and before the blocking finish(), whose
    // result needs the remaining speech decoded.
    recogniser->letDecodingGoOn();
    clock = at(meetingSeconds);
    const MeetingSessionResult result = runBlocking(session->finish());

    expectTheWholeMeetingTranscribed(result, meetingSeconds);
    // There are 90 / 3 = 30 bursts, so more than 15 decodes shows that the work went on well
    // beyond the first one.
    EXPECT_GT(recogniser->decodesStarted(), 15);
    ASSERT_FALSE(owner.segmentLists.empty());
    EXPECT_EQ(owner.segmentLists.back().size(), result.segments.size()) << "the skipped speech reached the owner too";
}

// A recogniser three times slower than speech falls further behind the
// longer the meeting goes on: once the backlog passes its bound the user is
// told while the meeting still records, once, and at the end the transcript
// covers the whole meeting all the same.
TEST_F(MeetingSessionTest, ARecogniserSlowerThanSpeechIsToldWhileRecordingAndTheTranscriptStaysWhole)
{
    // Two seconds of speech take about six to decode, but a new burst comes every three. After T
    // seconds of meeting about T / 2 is still waiting, which reaches 45 at around second 90 of the
    // 150.
    const auto recogniser = std::make_shared<vrell::testing::FakeLaggingRecogniser>(3.0);
    auto session = makeSession(true, false, separator(), recogniser);
    ASSERT_EQ(captureErrorOf(*session), QString());
    // Two seconds of speech in every three.
    constexpr int meetingSeconds = 150;
    const auto loud = [](int second) { return second % 3 < 2; };
    std::optional<int> toldAt;
    for (int second = 0; second < meetingSeconds; ++second) {
        speakSecond(second, loud(second));
        // Audio is fed faster than real time, so the recogniser is told how far the meeting has
        // come. Once second 0 is delivered, one second has passed, hence the + 1.
        recogniser->meetingReached(second + 1);
        if (!toldAt && !owner.notices.isEmpty())
            toldAt = second;
    }
    ASSERT_TRUE(toldAt) << "the skip is told while the meeting records";
    // The backlog grows by about half a second a second: it passes the
    // inbox's 45 seconds well before the end.
    EXPECT_GT(*toldAt, 45);
    // Taken before finish(), which adds the skipped speech. The list may still be empty here, and
    // back() on an empty vector is undefined.
    const std::size_t liveSegments = owner.segmentLists.empty() ? 0 : owner.segmentLists.back().size();

    recogniser->meetingEnded();
    clock = at(meetingSeconds);
    const MeetingSessionResult result = runBlocking(session->finish());

    expectTheWholeMeetingTranscribed(result, meetingSeconds);
    EXPECT_LT(liveSegments, result.segments.size()) << "the recording filled what the live transcript skipped";
}

// The process's file-size limit stands in for a full disk: the file's
// refusal still ends capture, with the writer's own words.
TEST_F(MeetingSessionTest, AFullDiskStillEndsCapture)
{
    // Lowers the limit for the lifetime of the object, so a failed assertion that leaves the test
    // early still restores it. SIGXFSZ has to be ignored first: its default action ends the
    // process, whereas when it is ignored the write fails with an error that the writer can
    // report.
    struct FileSizeLimit {
        rlimit earlier{};
        FileSizeLimit()
        {
            ::getrlimit(RLIMIT_FSIZE, &earlier);
            ::signal(SIGXFSZ, SIG_IGN);
            // Only the soft limit drops, since an unprivileged process could not raise a lowered
            // hard limit again. 64 KiB is 65536 bytes and a second of audio takes 64000, so the
            // recording hits the limit during its second second.
            const rlimit small{64 * 1024, earlier.rlim_max};
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        ~FileSizeLimit()
        {
            ::setrlimit(RLIMIT_FSIZE, &earlier);
            ::signal(SIGXFSZ, SIG_DFL);
        }
    };
    auto session = makeSession(true);
    ASSERT_EQ(captureErrorOf(*session), QString());
    const QString full = QStringLiteral("Could not write the meeting recording. Check free disk space.");
    const QString stopped = QStringLiteral("Meeting audio could not be saved. Capture stopped.");
    // Set after the start, so that opening the capture is not affected. It covers every file the
    // process writes until the test ends, including during finish() and cancel().
    const FileSizeLimit limit;
    // A second at a time until the file has refused one and the next is turned away.
    for (int second = 0; second < 10 && !owner.issues.contains(stopped); ++second) {
        const qint64 before = microphoneFileSize();
        microphone->deliver(tone48k(1), at(second));
        // A refused write leaves the file short, so waiting for growth alone would time out;
        // either message ends the wait as well.
        ASSERT_TRUE(vrell::testing::waitForEvent([&] {
            return microphoneFileSize() >= before + 16000 * 4 || owner.issues.contains(full)
                || owner.issues.contains(stopped);
        }));
    }
    ASSERT_TRUE(vrell::testing::waitForEvent([&] { return owner.issues.contains(stopped); }))
        << owner.issues.join(QLatin1Char('\n')).toStdString() << " / " << microphoneFileSize();
    // The order matters: the writer's own reason comes first, then the message from the inbox when
    // it closes. finish() below fails with the writer's reason, not with the inbox's.
    EXPECT_EQ(owner.issues, (QStringList{full, stopped}));
    clock = at(20);
    QString failure;
    try {
        runBlocking(session->finish());
    } catch (const MeetingCaptureError &error) {
        failure = error.message();
    }
    EXPECT_EQ(failure, full);
    // A full disk must not be reported as transcription falling behind.
    EXPECT_TRUE(owner.notices.isEmpty());
    runBlocking(session->cancel());
}
