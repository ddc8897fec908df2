/*
 * Drives LiveMeetingCoach through starting, updating, stopping, saving and invalidating, with a
 * scripted model and a clock that moves when a test advances it. A typical test starts a run on a
 * record, advances the timers so that due work happens, answers a model call by its index, then
 * reads the coach's state and message. Coaches built within one test share the fixture's folder,
 * model and timers, so saved guidance, request counts and elapsed time carry over from one coach
 * to the next. A request has to be out before it can be answered, which is why an advance comes
 * before each answer.
 */
#include "CoachTestValues.h"
#include "FakeCoachModel.h"
#include "ManualCoachTimers.h"
#include "MeetingCoach/LiveMeetingCoach.h"
#include "MeetingCoach/MeetingCoachStore.h"
#include "Support/AccountStorage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <qcoro/qcorofuture.h>

using namespace vrell;
using namespace vrell::testing;

namespace {

class CoachControllerTest : public ::testing::Test {
public:
    // The defaults, 3 seconds between requests and a 20 second timeout, are what the advances in
    // the tests are measured against. A second coach made here for the same account finds what the
    // first one saved.
    std::unique_ptr<LiveMeetingCoach> makeCoach(double interval = 3, double timeout = 20,
                                                const QString &accountID = QStringLiteral("user-1"))
    {
        return std::make_unique<LiveMeetingCoach>(accountID, m_directory.path(), m_model, m_timers, interval, timeout);
    }

    // The id is the same on each call, so a later record counts as a newer state of the same
    // meeting. The index serves as both segment number and start time, so appending a text leaves
    // the earlier turns unchanged and adds one that is newer.
    MeetingRecord recordSaying(const QStringList &texts, MeetingStatus status = MeetingStatus::recording) const
    {
        MeetingRecord record;
        record.id = numberedID(500);
        record.status = status;
        for (qsizetype index = 0; index < texts.size(); ++index)
            record.segments.append(spoken(int(index), double(index), texts.at(index)));
        return record;
    }

    // The callback reads m_current when it is called, not when the run starts, so a test can make
    // the meeting stop being current in the middle of a run.
    void startCoaching(LiveMeetingCoach &coach, const MeetingRecord &record)
    {
        coach.start(record, [this] { return m_current; });
    }

    // Counts the calls of the whole test, across its coaches. The newest call therefore has the
    // index requests() - 1.
    qsizetype requests() const { return m_model->calls.size(); }

    QTemporaryDir m_directory;
    ManualCoachTimers m_timers;
    std::shared_ptr<FakeCoachModel> m_model = std::make_shared<FakeCoachModel>();
    bool m_current = true;
};

// Gives the text the coach is expected to show for an error kind, so the expectations follow the
// wording instead of repeating it.
QString describe(MeetingCoachError::Kind kind)
{
    return MeetingCoachError::description(kind);
}

} // namespace

TEST_F(CoachControllerTest, ConstructionNormalisesIntervalAndTimeout)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Finite values are raised to a floor: an interval of -5 becomes 0 and a timeout of 0 becomes
    // 0.01. NaN and both infinities have no usable nearest value and give the defaults 3 and 20,
    // while ordinary values such as 1.5 and 7 pass unchanged.
    const struct {
        double interval, timeout, expectedInterval, expectedTimeout;
    } cases[] = {{-5, 0, 0, 0.01}, {nan, nan, 3, 20}, {infinity, -infinity, 3, 20}, {1.5, 7, 1.5, 7}};
    for (const auto &testCase : cases) {
        const auto coach = makeCoach(testCase.interval, testCase.timeout);
        EXPECT_EQ(coach->minimumInterval(), testCase.expectedInterval);
        EXPECT_EQ(coach->timeout(), testCase.expectedTimeout);
        EXPECT_FALSE(coach->isRunning());
        EXPECT_FALSE(coach->message());
        EXPECT_TRUE(coach->storageAvailable());
    }
}

TEST_F(CoachControllerTest, StartWithoutAMeetingToCoachChangesNothing)
{
    const auto coach = makeCoach();
    // Each call fails one condition alone: first the meeting is paused though the callback agrees,
    // then it is recording but the callback says it is no longer current. Neither leaves a
    // message, since nothing has gone wrong.
    coach->start(recordSaying({QStringLiteral("hello")}, MeetingStatus::paused), [] { return true; });
    coach->start(recordSaying({QStringLiteral("hello")}), [] { return false; });
    EXPECT_FALSE(coach->isRunning());
    EXPECT_FALSE(coach->message());

    // Without an account id the coach refuses a record and callback that would otherwise be
    // accepted.
    const auto anonymous = makeCoach(3, 20, QString());
    anonymous->start(recordSaying({QStringLiteral("hello")}), [] { return true; });
    EXPECT_FALSE(anonymous->isRunning());
}

TEST_F(CoachControllerTest, StartStaysStoppedWhenStorageOrModelIsUnavailable)
{
    const QString folder = m_directory.path() + QStringLiteral("/Accounts/")
        + AccountStorage::accountKey(QStringLiteral("user-1"));
    // The account folder has to exist first, because QFile::open creates a file but not its parent
    // folders.
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/meeting-coach.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"version\":2,\"guidance\":{}}");
    // Closing flushes the buffered bytes, so the coach built next reads the complete file.
    file.close();
    const auto unreadable = makeCoach();
    EXPECT_FALSE(unreadable->storageAvailable());
    EXPECT_EQ(unreadable->message(), describe(MeetingCoachError::Kind::storage));
    // Starting neither runs nor clears the storage message, so the reason stays visible to the
    // user.
    startCoaching(*unreadable, recordSaying({QStringLiteral("hello")}));
    EXPECT_FALSE(unreadable->isRunning());
    EXPECT_EQ(unreadable->message(), describe(MeetingCoachError::Kind::storage));
    // Empty guidance is valid in itself, so the refusal comes from the unreadable storage, and the
    // existing file is not replaced by a save.
    EXPECT_EQ(coachError([&] { unreadable->saveGuidance({}); }), MeetingCoachError::Kind::storage);

    // With the bad file gone, a new coach has working storage again, which leaves the model as the
    // single reason not to start.
    QFile::remove(file.fileName());
    m_model->unavailable = QStringLiteral("The model is still downloading.");
    const auto coach = makeCoach();
    startCoaching(*coach, recordSaying({QStringLiteral("hello")}));
    EXPECT_FALSE(coach->isRunning());
    // The model's own explanation is shown word for word, not a general error text.
    EXPECT_EQ(coach->message(), m_model->unavailable);
    EXPECT_EQ(requests(), 0);
}

TEST_F(CoachControllerTest, AsksAtOnceThenAtMostOncePerInterval)
{
    const auto coach = makeCoach();
    QStringList said{QStringLiteral("first words")};
    startCoaching(*coach, recordSaying(said));
    EXPECT_TRUE(coach->isRunning());
    EXPECT_EQ(coach->message(), LiveMeetingCoach::startedMessage());
    // Advancing by zero runs what is already due without using up any of the interval.
    m_timers.advance(0);
    ASSERT_EQ(requests(), 1);
    EXPECT_TRUE(coach->isGenerating());
    // The started message lasts until the first request goes out.
    EXPECT_FALSE(coach->message());
    // The white space around the reply is trimmed off, while the sentence itself is kept as it is.
    m_model->answer(0, QStringLiteral("  \n Ask about the timeline. \n"));
    EXPECT_EQ(coach->suggestion(), QStringLiteral("Ask about the timeline."));
    EXPECT_FALSE(coach->isGenerating());

    // A new segment every second: the next request waits for the interval.
    for (int second = 1; second <= 6; ++second) {
        // The list grows instead of being replaced, so each update brings a new turn worth asking
        // about.
        said.append(QStringLiteral("segment %1").arg(second));
        coach->update(recordSaying(said));
        m_timers.advance(1);
        if (second == 2) {
            EXPECT_EQ(requests(), 1);
        }
        // Each new call is answered at once, because a call still waiting would hold back the next
        // one. The returned flag keeps the same call from being answered twice.
        if (requests() > 1 && m_model->calls.last()->returned == false)
            m_model->answer(requests() - 1, QStringLiteral("Next."));
    }
    // Requests go out at seconds 0, 3 and 6, so six updates cause two more requests, not six.
    EXPECT_EQ(requests(), 3);
    // The previous suggestion travels with the request.
    EXPECT_TRUE(m_model->calls.at(1)->request.prompt.contains(QStringLiteral("Ask about the timeline.")));
}

TEST_F(CoachControllerTest, SlowReplyIsFollowedByTheNewestRecordAndSameTurnsAskNothing)
{
    const auto coach = makeCoach();
    startCoaching(*coach, recordSaying({QStringLiteral("one")}));
    m_timers.advance(0);
    ASSERT_EQ(requests(), 1);
    // Both updates arrive while the first call is unanswered. They are not queued one by one: the
    // next request is built from the later record, which already contains "two" and "three".
    coach->update(recordSaying({QStringLiteral("one"), QStringLiteral("two")}));
    coach->update(recordSaying({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    // Five seconds exceed the interval of three, so what holds the second request back here is the
    // open call.
    m_timers.advance(5);
    EXPECT_EQ(requests(), 1);
    m_model->answer(0, QStringLiteral("Reply."));
    // The interval ran out during the wait, so the next request is due as soon as the reply is in.
    m_timers.advance(0);
    ASSERT_EQ(requests(), 2);
    EXPECT_TRUE(m_model->calls.at(1)->request.prompt.contains(QStringLiteral("three")));
    m_model->answer(1, QStringLiteral("Another."));

    // The turns equal those of the last request. Even though the previous suggestion is now
    // "Another." and the interval has passed, nothing new is asked, and the run goes on.
    coach->update(recordSaying({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    m_timers.advance(10);
    EXPECT_EQ(requests(), 2);
    EXPECT_TRUE(coach->isRunning());
}

TEST_F(CoachControllerTest, TimeoutStopsAndTheRestartWaitsForTheCancelledCall)
{
    const auto coach = makeCoach();
    startCoaching(*coach, recordSaying({QStringLiteral("hello")}));
    m_timers.advance(0);
    ASSERT_EQ(requests(), 1);
    // Twenty seconds is the default timeout. The run ends with a message although the model has
    // not yet returned.
    m_timers.advance(20);
    EXPECT_FALSE(coach->isRunning());
    EXPECT_EQ(coach->message(), describe(MeetingCoachError::Kind::timedOut));

    startCoaching(*coach, recordSaying({QStringLiteral("hello")}));
    // Ten seconds is well past the interval, so the new run is held back by the old call alone.
    // This keeps two model calls from overlapping.
    m_timers.advance(10);
    EXPECT_EQ(requests(), 1);
    // The late answer is dropped; its return lets the new run ask.
    m_model->answer(0, QStringLiteral("Too late."));
    EXPECT_FALSE(coach->suggestion());
    m_timers.advance(0);
    EXPECT_EQ(requests(), 2);
    EXPECT_TRUE(coach->isGenerating());
}

TEST_F(CoachControllerTest, RestartWithinTheIntervalWaitsForItsRest)
{
    const auto coach = makeCoach();
    startCoaching(*coach, recordSaying({QStringLiteral("hello")}));
    m_timers.advance(0);
    m_model->answer(0, QStringLiteral("Hi."));
    m_timers.advance(1);
    coach->stop();
    // The record is unchanged, yet it is asked about again: a new run does not treat the turns of
    // the previous run as already handled.
    startCoaching(*coach, recordSaying({QStringLiteral("hello")}));
    // The clock now stands at 1 + 1.9 = 2.9 seconds after the first request, just short of the
    // interval. The next 0.2 brings it to 3.1 and releases the request, so stopping and starting
    // cannot be used to ask more often.
    m_timers.advance(1.9);
    EXPECT_EQ(requests(), 1);
    m_timers.advance(0.2);
    EXPECT_EQ(requests(), 2);
}

TEST_F(CoachControllerTest, UnusableRepliesAndFailuresStopTheCoach)
{
    QString nulReply = QStringLiteral("Ask this.");
    // Index 3 is the space between the two words, so the NUL sits inside the reply, where trimming
    // the ends cannot remove it.
    nulReply[3] = QChar(u'\0');
    // Each reply breaks one rule. The 2001 letters form a single word, so the word limit cannot be
    // what rejects them, and 41 short words take only about 200 bytes, so their size cannot be the
    // reason either. A missing reply stands for a model that failed, which gets its own error
    // kind.
    const struct {
        const char *name;
        std::optional<QString> reply;
        MeetingCoachError::Kind kind;
    } cases[] = {
        {"41 words", QStringLiteral("word ").repeated(41), MeetingCoachError::Kind::invalidResponse},
        {"2001 bytes", QString(2001, QLatin1Char('x')), MeetingCoachError::Kind::invalidResponse},
        {"white space", QStringLiteral(" \n\t "), MeetingCoachError::Kind::invalidResponse},
        {"NUL", nulReply, MeetingCoachError::Kind::invalidResponse},
        {"model failure", std::nullopt, MeetingCoachError::Kind::failed},
    };
    int turn = 0;
    for (const auto &testCase : cases) {
        const auto coach = makeCoach();
        startCoaching(*coach, recordSaying({QStringLiteral("turn %1").arg(++turn)}));
        m_timers.advance(3);
        ASSERT_TRUE(coach->isGenerating()) << testCase.name;
        m_model->answer(requests() - 1, testCase.reply);
        EXPECT_FALSE(coach->isRunning()) << testCase.name;
        EXPECT_FALSE(coach->suggestion()) << testCase.name;
        EXPECT_EQ(coach->message(), describe(testCase.kind)) << testCase.name;
    }
    const auto coach = makeCoach();
    startCoaching(*coach, recordSaying({QStringLiteral("forty")}));
    m_timers.advance(3);
    // Forty words are the most that is accepted. The space after the last one does not count as a
    // further word.
    m_model->answer(requests() - 1, QStringLiteral("word ").repeated(40));
    EXPECT_TRUE(coach->suggestion());
}

TEST_F(CoachControllerTest, StopAndForeignUpdatesEndTheRun)
{
    const auto coach = makeCoach();
    startCoaching(*coach, recordSaying({QStringLiteral("hello")}));
    m_timers.advance(0);
    coach->stop();
    EXPECT_FALSE(coach->isRunning());
    EXPECT_FALSE(coach->isGenerating());
    EXPECT_FALSE(coach->message());
    // The call outlives the run. Its answer must bring back neither a suggestion nor a message
    // once the user has stopped.
    m_model->answer(0, QStringLiteral("Ignored."));
    EXPECT_FALSE(coach->suggestion());
    EXPECT_FALSE(coach->message());

    MeetingRecord other = recordSaying({QStringLiteral("hello")});
    other.id = numberedID(501);
    const MeetingRecord transcribing = recordSaying({QStringLiteral("hello")}, MeetingStatus::transcribing);
    // A different meeting id and a status other than recording each end the run. The coach is
    // started afresh in each round, so the second update is tested against a live run.
    for (const MeetingRecord &update : {other, transcribing}) {
        startCoaching(*coach, recordSaying({QStringLiteral("hello again")}));
        EXPECT_TRUE(coach->isRunning());
        coach->update(update);
        EXPECT_FALSE(coach->isRunning());
    }
    startCoaching(*coach, recordSaying({QStringLiteral("hello")}));
    // The flag changes after the start, because a false answer earlier would have kept the run
    // from beginning. The update repeats the same record, so only the callback can end the run.
    m_current = false;
    coach->update(recordSaying({QStringLiteral("hello")}));
    EXPECT_FALSE(coach->isRunning());
}

TEST_F(CoachControllerTest, EmptyTranscriptKeepsWaiting)
{
    const auto coach = makeCoach();
    // Blank text gives the coach nothing to ask about, but that is no failure: speech may still
    // follow, so the run and its started message stay.
    startCoaching(*coach, recordSaying({QStringLiteral("  ")}));
    m_timers.advance(3);
    EXPECT_TRUE(coach->isRunning());
    EXPECT_EQ(coach->message(), LiveMeetingCoach::startedMessage());
    EXPECT_EQ(requests(), 0);
}

TEST_F(CoachControllerTest, SavingGuidanceValidatesStoresAndStops)
{
    const auto coach = makeCoach();
    // The topics have distinct ids and titles that are not blank, so their number, one above the
    // limit of 20, is the only thing wrong. The failed save must leave the guidance in use as it
    // was.
    MeetingCoachGuidance tooMany;
    for (int number = 0; number < 21; ++number)
        tooMany.topics.append(topic(number, QStringLiteral("t%1").arg(number)));
    EXPECT_EQ(coachError([&] { coach->saveGuidance(tooMany); }), MeetingCoachError::Kind::invalidGuidance);
    EXPECT_EQ(coach->guidance(), MeetingCoachGuidance{});

    MeetingCoachGuidance guidance;
    guidance.brief = QStringLiteral("Be kind.");
    startCoaching(*coach, recordSaying({QStringLiteral("hello")}));
    // Saving during a run ends it, so no suggestion is based on guidance that has since been
    // replaced, and the saved message takes the place of the started one.
    coach->saveGuidance(guidance);
    EXPECT_FALSE(coach->isRunning());
    EXPECT_EQ(coach->guidance(), guidance);
    EXPECT_EQ(coach->message(), LiveMeetingCoach::savedMessage());
    // A newly built coach has nothing in memory, so equal guidance here shows that it was written
    // to storage.
    EXPECT_EQ(makeCoach()->guidance(), guidance);
}

TEST_F(CoachControllerTest, InvalidationIsFinal)
{
    MeetingCoachGuidance guidance;
    guidance.brief = QStringLiteral("Be kind.");
    const auto coach = makeCoach();
    coach->saveGuidance(guidance);
    startCoaching(*coach, recordSaying({QStringLiteral("hello")}));
    // The timers have not moved since the start, so the first request is still pending. The
    // advance at the end shows that invalidation dropped it along with the run.
    coach->invalidate();
    EXPECT_TRUE(coach->invalidated());
    EXPECT_EQ(coach->guidance(), MeetingCoachGuidance{});
    startCoaching(*coach, recordSaying({QStringLiteral("hello")}));
    EXPECT_FALSE(coach->isRunning());
    // The same guidance was saved without error above, so the refusal is due to the invalidation.
    EXPECT_EQ(coachError([&] { coach->saveGuidance(guidance); }), MeetingCoachError::Kind::storage);
    m_timers.advance(10);
    EXPECT_EQ(requests(), 0);
}
