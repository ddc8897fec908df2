/*
 * Checks SpeakerSeparator's prepare, separate and cancel calls against a fake loader and a fake
 * diarizer, with no models or audio. A prepare runs the loader, which hands over the diarizer; a
 * separate runs the diarizer, whose turns go through fakeLabelling to become the segments and
 * roster of the result. The fakes wait on events, so a test can hold one operation halfway, make a
 * second call, and then release or cancel the first. The fakes' counters and stored tokens show
 * how far a call got, and ProgressLog shows what reached the caller.
 */
#include "AsyncEvent.h"
#include "RunBlocking.h"
#include "SpeakerSeparation/SpeakerSeparator.h"
#include "WaitForEvent.h"

#include <QCoreApplication>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <mutex>
#include <qcoro/qcorofuture.h>

using namespace vrell;

namespace {

// The tests compare these texts whole with result.message, so a change of wording in the separator
// has to be made here as well.
const QString alreadyWorking = QStringLiteral("Speaker separation is already working. The transcript is available.");
const QString unavailable = QStringLiteral("Speaker separation is unavailable. Other participants are labeled Others.");
const QString needsLocalRecording = QStringLiteral(
    "Speaker separation needs a local recording. Other participants are labeled Others.");
const QString notConfident = QStringLiteral(
    "Voices could not be separated confidently. Other participants are labeled Others.");
const QString couldNotFinish = QStringLiteral(
    "Speaker separation could not finish. The transcript remains available with Others labels.");

// The fake diarizer ignores its path argument, so the turns it gives do not depend on this file.
const QUrl recording = QUrl::fromLocalFile(QStringLiteral("/meetings/one/others.caf"));
const QUuid meetingID = QUuid::fromString(QStringLiteral("{7d0c2f4e-1111-4a2b-9c3d-5e6f7a8b9c0d}"));

// Each call makes a new id, so two calls with the same arguments give different segments. Tests
// therefore keep the segments they pass in and compare the result with those. The speaker starts
// as the raw value of the track, which is also the key used in the basic roster.
MeetingSegment segment(MeetingTrack track, double start, double end)
{
    MeetingSegment value;
    value.id = QUuid::createUuid();
    value.track = track;
    value.speakerID = MeetingTracks::rawValue(track);
    value.start = start;
    value.end = end;
    value.text = QStringLiteral("words");
    return value;
}

// Stands in for speaker assignment, which has its own tests: a system-audio
// segment takes the key of the first turn that overlaps it.
SpeakerSeparator::Labelling fakeLabelling(const std::vector<MeetingSegment> &segments,
                                          const std::vector<SpeakerTurn> &turns)
{
    // With no overlapping turn this starting value is returned as it is: segments untouched and a
    // roster of two entries.
    SpeakerSeparator::Labelling labelling{
        segments,
        {{QStringLiteral("you"), QStringLiteral("You")}, {QStringLiteral("others"), QStringLiteral("Others")}}};
    for (MeetingSegment &labelled : labelling.segments) {
        if (labelled.track != MeetingTrack::others)
            continue;
        for (const SpeakerTurn &turn : turns) {
            // Both comparisons are strict, so ranges that only touch do not overlap: a turn from 0
            // to 2 does not label a segment from 2 to 5, because 2 < 2 is false.
            if (turn.start < labelled.end && labelled.start < turn.end) {
                labelled.speakerID = QStringLiteral("speaker:") + turn.speakerID;
                labelling.roster[labelled.speakerID] = QStringLiteral("Speaker ") + turn.speakerID;
                // The order of the turns decides, not the length of the overlap. Without the break
                // the last overlapping turn would win, and the roster would gain speakers that no
                // segment carries.
                break;
            }
        }
    }
    return labelling;
}

// Runs detached: sets `target` once `source` is set.
QCoro::Task<void> setWhenSet(AsyncEvent source, AsyncEvent target)
{
    // Both events are taken by value, so the coroutine holds its own copies and can go on after
    // its caller has returned. This relies on copies of an AsyncEvent standing for the same event.
    co_await source.future();
    target.set();
}

// A diarizer whose run waits for the test: it reports the progress values it
// was given, then waits until released (or cancelled), then gives its turns
// or throws its error.
class FakeDiarizer : public MeetingSpeakerDiarizing {
public:
    std::vector<double> progress;
    std::vector<SpeakerTurn> result;
    // Null means the run succeeds and returns `result`.
    std::exception_ptr failure;
    // Stays set once set, so a test that sets it before the separation gets runs that do not
    // pause, even several in a row.
    AsyncEvent release;
    AsyncEvent started;
    // Counted on entry, so runs that fail or are cancelled count too. Zero proves the separator
    // decided without asking the diarizer.
    int runs = 0;
    // Kept so that a test can check whether a cancellation reached the diarizer.
    CancellationToken lastToken;
    // Kept past the end of the run so that a test can send a report after the operation is over or
    // cancelled.
    ProgressCallback lastProgress;

    QCoro::Task<std::vector<SpeakerTurn>> turns(QString, ProgressCallback onProgress, CancellationToken token) override
    {
        ++runs;
        lastToken = token;
        lastProgress = onProgress;
        for (double value : progress)
            onProgress(value);
        // Set only after the progress loop, so a test that has seen `started` knows the configured
        // values were already reported.
        started.set();
        // One event stands for both reasons to go on. The cancel callback and setWhenSet each set
        // it, so the coroutine needs a single await.
        AsyncEvent wake;
        const auto registration = token.onCancel([wake] { wake.set(); });
        setWhenSet(release, wake);
        co_await wake.future();
        // The wake event does not tell which side set it, so the token is asked first. A cancelled
        // run therefore throws the cancellation even if a failure or a result is also configured.
        token.throwIfCancelled();
        if (failure)
            std::rethrow_exception(failure);
        co_return result;
    }
};

// A loader that counts its calls and, when asked to, waits for the test.
struct FakeLoader {
    std::shared_ptr<FakeDiarizer> diarizer = std::make_shared<FakeDiarizer>();
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    // The outer pointer is shared state; the inner exception_ptr decides, and null there means the
    // load succeeds.
    std::shared_ptr<std::exception_ptr> failure = std::make_shared<std::exception_ptr>();
    // An empty optional means the load does not wait. Assigning an AsyncEvent makes the next load
    // stop until that event is set or its token is cancelled.
    std::shared_ptr<std::optional<AsyncEvent>> gate = std::make_shared<std::optional<AsyncEvent>>();
    std::shared_ptr<std::vector<double>> progress = std::make_shared<std::vector<double>>();

    SpeakerSeparator::Loader loader() const
    {
        // The lambda copies the struct, but the fields are shared pointers, so a test can still
        // change the failure or gate of a separator it has already made. Assigning a new
        // FakeLoader to the fixture replaces the pointers and leaves older separators on the old
        // ones. After a wait the coroutine reads its captures again, so the stored loader must
        // outlive the load.
        return [*this](bool, SpeakerSeparator::ProgressCallback onProgress,
                       CancellationToken token) -> QCoro::Task<std::shared_ptr<MeetingSpeakerDiarizing>> {
            // Counted before the gate and the failure, so a load that throws is included.
            ++*calls;
            for (double value : *progress)
                onProgress(value);
            // Tests the optional, not the shared pointer around it.
            if (*gate) {
                AsyncEvent wake;
                const auto registration = token.onCancel([wake] { wake.set(); });
                setWhenSet(**gate, wake);
                co_await wake.future();
                token.throwIfCancelled();
            }
            if (*failure)
                std::rethrow_exception(*failure);
            co_return diarizer;
        };
    }
};

// Progress values as the caller saw them; reports may come from any thread.
struct ProgressLog {
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<double>> values = std::make_shared<std::vector<double>>();

    SpeakerSeparator::ProgressCallback callback() const
    {
        // Captures the shared pointers rather than `this`, so a report that comes after the log
        // object is gone still has a valid lock and vector.
        return [lock = lock, values = values](double value) {
            std::lock_guard guard(*lock);
            values->push_back(value);
        };
    }
    std::vector<double> seen() const
    {
        // The copy is made under the lock, so the caller can compare it while other threads go on
        // reporting.
        std::lock_guard guard(*lock);
        return *values;
    }
};

// Gives each test a fresh loader and three segments, one from the microphone and two from system
// audio. The loader has to be configured before preparedSeparator is called, because that runs a
// whole load.
class SpeakerSeparationTest : public ::testing::Test {
protected:
    std::shared_ptr<SpeakerSeparator> makeSeparator() { return SpeakerSeparator::make(loader.loader(), fakeLabelling); }

    // Leaves *loader.calls at 1, which later checks count from. With an unset gate the load would
    // wait here, and with a failure it would throw.
    std::shared_ptr<SpeakerSeparator> preparedSeparator()
    {
        auto separator = makeSeparator();
        runBlocking(separator->prepare(true, [](double) {}));
        return separator;
    }

    static void waitFor(const AsyncEvent &event)
    {
        // ASSERT_TRUE leaves only this helper; the calling test is marked as failed but goes on.
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return event.isSet(); }, 5000));
    }

    FakeLoader loader;
    const std::vector<MeetingSegment> segments{segment(MeetingTrack::you, 0, 2), segment(MeetingTrack::others, 2, 5),
                                               segment(MeetingTrack::others, 6, 8)};
};

// The first prepare has a callback that discards its values, so the single 1.0 in the log comes
// from the second one.
TEST_F(SpeakerSeparationTest, SecondPrepareReportsDoneAtOnceWithoutLoadingAgain)
{
    auto separator = preparedSeparator();
    ProgressLog progress;
    runBlocking(separator->prepare(true, progress.callback()));
    EXPECT_EQ(*loader.calls, 1);
    EXPECT_EQ(progress.seen(), std::vector<double>{1.0});
    EXPECT_TRUE(separator->isReady());
}

TEST_F(SpeakerSeparationTest, LoaderErrorIsThrownUnchangedAndALaterPrepareTriesAgain)
{
    *loader.failure = std::make_exception_ptr(std::runtime_error("no models"));
    auto separator = makeSeparator();
    ProgressLog progress;
    // The inner catch checks the text and throws again, so that EXPECT_THROW can check the type.
    // Without the `throw` the outer check would see no exception.
    EXPECT_THROW(
        {
            try {
                runBlocking(separator->prepare(true, progress.callback()));
            } catch (const std::runtime_error &error) {
                EXPECT_STREQ(error.what(), "no models");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_FALSE(separator->isReady());
    EXPECT_TRUE(progress.seen().empty());

    *loader.failure = nullptr;
    // Clearing the failure reaches the same separator through the shared pointer. The count of 2
    // is the failed load plus this one.
    runBlocking(separator->prepare(true, progress.callback()));
    EXPECT_EQ(*loader.calls, 2);
    EXPECT_TRUE(separator->isReady());
}

TEST_F(SpeakerSeparationTest, WhilePreparingASecondPrepareIsBusyAndSeparateFallsBack)
{
    *loader.gate = AsyncEvent();
    auto separator = makeSeparator();
    // Held as a task and not awaited, so the load stays at the gate while the other calls are
    // made.
    auto preparation = separator->prepare(true, [](double) {});

    EXPECT_THROW(
        {
            try {
                runBlocking(separator->prepare(true, [](double) {}));
            } catch (const SpeakerSeparator::SeparationError &error) {
                EXPECT_EQ(error, SpeakerSeparator::SeparationError(SpeakerSeparator::SeparationError::Kind::busy));
                EXPECT_EQ(error.message(), QStringLiteral("Speaker separation is already working."));
                throw;
            }
        },
        SpeakerSeparator::SeparationError);
    // Unlike prepare, separate does not throw when the separator is busy: it returns the segments
    // unchanged with a note.
    const auto result = runBlocking(separator->separate(segments, recording, meetingID, [](double) {}));
    EXPECT_EQ(result.message, alreadyWorking);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.segments, segments);

    (*loader.gate)->set();
    // The gate must open before the wait, or the preparation would have nothing to end it. One
    // loader call in total shows that the busy prepare never reached the loader.
    runBlocking(preparation);
    EXPECT_TRUE(separator->isReady());
    EXPECT_EQ(*loader.calls, 1);
}

// A separation of one meeting must not make the loaded separator look
// unavailable to the preparation of the next.
TEST_F(SpeakerSeparationTest, WhileSeparatingPrepareReportsTheLoadedDiarizerAndSeparateFallsBack)
{
    auto separator = preparedSeparator();
    auto separation = separator->separate(segments, recording, meetingID, [](double) {});
    // Makes sure the diarizer is really running, so the next calls meet a separation in progress.
    waitFor(loader.diarizer->started);

    ProgressLog progress;
    runBlocking(separator->prepare(true, progress.callback()));
    // A busy separation does not give the `busy` error that a running preparation gives: the
    // diarizer is loaded, so prepare reports 1.0 at once.
    EXPECT_EQ(progress.seen(), std::vector<double>{1.0});
    EXPECT_EQ(*loader.calls, 1);

    const auto second = runBlocking(separator->separate(segments, recording, meetingID, [](double) {}));
    EXPECT_EQ(second.message, alreadyWorking);
    EXPECT_EQ(loader.diarizer->runs, 1);

    loader.diarizer->release.set();
    const auto first = runBlocking(separation);
    EXPECT_FALSE(first.cancelled);
    EXPECT_EQ(loader.diarizer->runs, 1);
}

// Each case changes one condition and expects the same plain result with a different note. The
// expected runs separate the fallbacks chosen before the diarizer is asked (0) from the one caused
// by its failure (1).
TEST_F(SpeakerSeparationTest, FallbackTexts)
{
    struct Case {
        const char *name;
        bool prepared;
        QUrl url;
        std::exception_ptr diarizerFailure;
        QString message;
        int runs;
    };
    const std::vector<Case> cases{
        {"no diarizer loaded", false, recording, nullptr, unavailable, 0},
        {"web address", true, QUrl(QStringLiteral("https://example.org/others.caf")), nullptr, needsLocalRecording, 0},
        {"diarizer fails", true, recording, std::make_exception_ptr(std::runtime_error("broken")), couldNotFinish, 1},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        // Fresh counters for each case. This has to come before the separator is made, because
        // loader() copies the pointers of that moment.
        loader = FakeLoader();
        loader.diarizer->failure = item.diarizerFailure;
        loader.diarizer->release.set();
        auto separator = item.prepared ? preparedSeparator() : makeSeparator();
        ProgressLog progress;
        const auto result = runBlocking(separator->separate(segments, item.url, meetingID, progress.callback()));
        EXPECT_FALSE(result.cancelled);
        EXPECT_EQ(result.sessionID, meetingID);
        EXPECT_EQ(result.message, item.message);
        EXPECT_EQ(result.segments, segments);
        EXPECT_EQ(result.roster,
                  (std::map<QString, QString>{{QStringLiteral("you"), QStringLiteral("You")},
                                              {QStringLiteral("others"), QStringLiteral("Others")}}));
        EXPECT_EQ(loader.diarizer->runs, item.runs);
        // A fallback reports no progress at all, not even a closing 1.0.
        EXPECT_TRUE(progress.seen().empty());
    }
}

// A cancellation error of the diarizer means the work was abandoned, even
// when nobody cancelled it here: no fallback note.
TEST_F(SpeakerSeparationTest, DiarizerCancellationGivesACancelledResultNotTheFailureFallback)
{
    // The run's token is not cancelled, so the fake passes its token check and throws this error
    // as its failure. A runtime_error on the same path gives the couldNotFinish note instead.
    loader.diarizer->failure = std::make_exception_ptr(CancelledError());
    loader.diarizer->release.set();
    auto separator = preparedSeparator();
    const auto result = runBlocking(separator->separate(segments, recording, meetingID, [](double) {}));
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.segments.empty());
    EXPECT_TRUE(result.roster.empty());
    EXPECT_FALSE(result.message.has_value());
    // Only the operation ended; the diarizer stays loaded, unlike after cancel().
    EXPECT_TRUE(separator->isReady());
}

TEST_F(SpeakerSeparationTest, SeparationRelabelsOthersAndReportsClampedProgress)
{
    loader.diarizer->progress = {-0.5, 0.25, 1.7, std::nan(""), INFINITY};
    // The segment from 2 to 5 overlaps A (1.5 < 5 and 2 < 5.5). The one from 6 to 8 misses A,
    // since 6 < 5.5 is false, and takes B (5.8 < 8 and 6 < 9).
    loader.diarizer->result = {{QStringLiteral("A"), 1.5, 5.5, 0.9f}, {QStringLiteral("B"), 5.8, 9.0, 0.8f}};
    loader.diarizer->release.set();
    auto separator = preparedSeparator();
    ProgressLog progress;
    const auto result = runBlocking(separator->separate(segments, recording, meetingID, progress.callback()));

    // Five raw reports leave four values: -0.5 is raised to 0.0, 0.25 passes, 1.7 is cut to 1.0,
    // and one more 1.0 follows. NaN and infinity never reach the caller as such.
    EXPECT_EQ(progress.seen(), (std::vector<double>{0.0, 0.25, 1.0, 1.0}));
    EXPECT_FALSE(result.cancelled);
    EXPECT_FALSE(result.message.has_value());
    ASSERT_EQ(result.segments.size(), 3u);
    // Turn A also overlaps this segment in time, from 1.5 to 2, but microphone segments keep their
    // own speaker.
    EXPECT_EQ(result.segments[0].speakerID, QStringLiteral("you"));
    EXPECT_EQ(result.segments[1].speakerID, QStringLiteral("speaker:A"));
    EXPECT_EQ(result.segments[2].speakerID, QStringLiteral("speaker:B"));
    // The entries for You and Others stay beside the two new speakers, although no segment uses
    // Others any more.
    EXPECT_EQ(result.roster.size(), 4u);

    // The operation is over: a late report from the diarizer goes nowhere.
    loader.diarizer->lastProgress(0.5);
    EXPECT_EQ(progress.seen().size(), 4u);
}

// The fake returns no turns here. The note appears only if there were system-audio segments that
// could have been given a speaker.
TEST_F(SpeakerSeparationTest, NoteWhenNoOthersSegmentGotASpeaker)
{
    struct Case {
        const char *name;
        std::vector<MeetingSegment> segments;
        std::optional<QString> message;
    };
    const std::vector<Case> cases{
        {"system-audio segments", segments, notConfident},
        {"microphone only", {segment(MeetingTrack::you, 0, 2)}, std::nullopt},
        {"no segments", {}, std::nullopt},
    };
    loader.diarizer->release.set();
    auto separator = preparedSeparator();
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        const auto result = runBlocking(separator->separate(item.segments, recording, meetingID, [](double) {}));
        EXPECT_FALSE(result.cancelled);
        EXPECT_EQ(result.message, item.message);
        EXPECT_EQ(result.segments, item.segments);
        EXPECT_EQ(result.roster.size(), 2u);
    }
    // One run per case: the diarizer is asked even when there are no segments to label.
    EXPECT_EQ(loader.diarizer->runs, 3);
}

TEST_F(SpeakerSeparationTest, CancelIsTerminal)
{
    auto separator = preparedSeparator();
    runBlocking(separator->cancel());
    EXPECT_FALSE(separator->isReady());
    // After a cancel the two calls answer differently: prepare throws, while separate returns an
    // empty result marked as cancelled. Neither reaches the fakes, as the counts below show.
    EXPECT_THROW(runBlocking(separator->prepare(true, [](double) {})), CancelledError);
    const auto result = runBlocking(separator->separate(segments, recording, meetingID, [](double) {}));
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.segments.empty());
    EXPECT_TRUE(result.roster.empty());
    EXPECT_EQ(loader.diarizer->runs, 0);
    EXPECT_EQ(*loader.calls, 1);
}

TEST_F(SpeakerSeparationTest, CancelDuringSeparationEndsItWithoutFurtherProgress)
{
    loader.diarizer->progress = {0.3};
    auto separator = preparedSeparator();
    ProgressLog progress;
    auto separation = separator->separate(segments, recording, meetingID, progress.callback());
    // Needed for the progress check: once `started` is set, 0.3 has been reported and the token
    // stored.
    waitFor(loader.diarizer->started);

    // Not awaited yet, so the late 0.6 arrives while the cancel may still be under way. It must be
    // dropped from the moment cancel() is called. `release` is never set, so only the token can
    // wake the diarizer.
    auto cancellation = separator->cancel();
    loader.diarizer->lastProgress(0.6);
    runBlocking(cancellation);
    const auto result = runBlocking(separation);

    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.segments.empty());
    EXPECT_TRUE(loader.diarizer->lastToken.isCancelled());
    EXPECT_EQ(progress.seen(), std::vector<double>{0.3});
    EXPECT_FALSE(separator->isReady());
    const auto later = runBlocking(separator->separate(segments, recording, meetingID, [](double) {}));
    EXPECT_TRUE(later.cancelled);
}

TEST_F(SpeakerSeparationTest, CancelDuringPreparationThrowsTheCancellation)
{
    *loader.gate = AsyncEvent();
    auto separator = makeSeparator();
    auto preparation = separator->prepare(true, [](double) {});
    // The gate is never opened, so the load can end only through its token.
    runBlocking(separator->cancel());
    EXPECT_THROW(runBlocking(preparation), CancelledError);
    EXPECT_FALSE(separator->isReady());
}

// The caller of one operation giving up cancels that operation only.
TEST_F(SpeakerSeparationTest, CancelledCallerEndsItsOwnOperation)
{
    {
        SCOPED_TRACE("preparation");
        *loader.gate = AsyncEvent();
        auto separator = makeSeparator();
        CancellationToken caller;
        auto preparation = separator->prepare(
            true, [](double) {}, caller);
        // The caller keeps its own token object, and cancelling it must end a load that has
        // already begun.
        caller.cancel();
        EXPECT_THROW(runBlocking(preparation), CancelledError);
        EXPECT_FALSE(separator->isReady());
        (*loader.gate)->set();
        // The gate is still in place and this second load would wait on it too, which is why it
        // was set first. Success shows that the earlier cancellation did not end the separator.
        runBlocking(separator->prepare(true, [](double) {}));
        EXPECT_TRUE(separator->isReady());
    }
    {
        SCOPED_TRACE("separation");
        loader = FakeLoader();
        auto separator = preparedSeparator();
        CancellationToken caller;
        auto separation = separator->separate(
            segments, recording, meetingID, [](double) {}, caller);
        // The run must have begun, or lastToken would not yet be the token of this separation.
        waitFor(loader.diarizer->started);
        caller.cancel();
        EXPECT_TRUE(runBlocking(separation).cancelled);
        EXPECT_TRUE(loader.diarizer->lastToken.isCancelled());
        EXPECT_TRUE(separator->isReady());

        // A token cancelled beforehand stops both calls before any work. The prepare throws
        // although the diarizer is loaded and would otherwise report 1.0, and the run count stays
        // at 1.
        CancellationToken alreadyCancelled;
        alreadyCancelled.cancel();
        EXPECT_TRUE(runBlocking(separator->separate(
                                    segments, recording, meetingID, [](double) {}, alreadyCancelled))
                        .cancelled);
        EXPECT_THROW(runBlocking(separator->prepare(
                         true, [](double) {}, alreadyCancelled)),
                     CancelledError);
        EXPECT_EQ(loader.diarizer->runs, 1);
    }
}

} // namespace
