/*
 * Checks summary runs on meetings already in the library: what a run stores, which progress it
 * shows, and how the earlier status returns after success, failure, cancellation or teardown. A
 * test saves a finished meeting, calls regenerateSummary() and holds the scripted summarizer at
 * its gate when it needs to look at or disturb the run halfway. While a run is under way the
 * record reads summarizing and remembers its earlier status in statusBeforeSummary. Results are
 * then read back from the store and from the coordinator's status message.
 */
#include "MeetingCoordinatorFixture.h"
#include "WaitForEvent.h"

#include <gtest/gtest.h>

namespace vrell {
namespace {

// Summary runs.

class MeetingCoordinatorSummaryTest : public MeetingCoordinatorTest {
protected:
    // A finished meeting in the library with the given status.
    QUuid storeFinished(MeetingStatus status)
    {
        // Needs make() first, since it saves through the coordinator's store. The times describe a
        // 60-second meeting that began 100 seconds ago and ended 40 seconds ago, and the one
        // segment gives the summarizer something to work on.
        MeetingRecord record;
        record.id = QUuid::createUuid();
        record.startedAt = seconds() - 100;
        record.endedAt = seconds() - 40;
        record.segments = {segment(QStringLiteral("We ship on Friday"), 0)};
        record.roster = {{QStringLiteral("you"), QStringLiteral("You")}};
        record.status = status;
        record.updatedAt = record.startedAt;
        subject().store().save(record);
        return record.id;
    }
};

TEST_F(MeetingCoordinatorSummaryTest, ARunKeepsTheStatusTheMeetingHadBeforeIt)
{
    summarizer->result.title = QStringLiteral("Release");
    // The language is taken from the settings and handed to the summarizer with the call.
    settings.setMeetingSummaryLanguage(QStringLiteral("de"));
    make();
    for (MeetingStatus status : {MeetingStatus::completed, MeetingStatus::failed, MeetingStatus::cancelled}) {
        const QUuid id = storeFinished(status);
        QCoro::Task<void> run = subject().regenerateSummary(id);
        // Waits for the notes and not for the status, because the status ends at the value it had
        // before the run.
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return stored(id).notes.has_value(); }, 2000));
        EXPECT_EQ(stored(id).status, status);
        // The remembered status is cleared once it has been restored.
        EXPECT_FALSE(stored(id).statusBeforeSummary);
    }
    EXPECT_EQ(summarizer->calls.back().language, QStringLiteral("de"));
    EXPECT_EQ(summarizer->calls.back().context.accountID, QStringLiteral("user-1"));
}

TEST_F(MeetingCoordinatorSummaryTest, TheModelsAvailabilityIsAskedAfreshAndNoSummarizerMeansNone)
{
    make();
    EXPECT_TRUE(subject().summaryAvailability().isAvailable());
    // Changed after make(), so the new answer can only come from asking again and not from a value
    // kept since construction.
    availability = MeetingSummaryAvailability::unavailable(
        QStringLiteral("Apple Intelligence is still preparing its local model. Try summarizing later; transcript and "
                       "export still work."));
    EXPECT_EQ(subject().summaryAvailability(), availability);

    summarizer.reset();
    // The model itself reports that it is available, so the unavailable answer below comes from
    // the missing summarizer alone.
    availability = MeetingSummaryAvailability::available();
    make();
    EXPECT_EQ(subject().summaryAvailability().unavailableMessage,
              QStringLiteral("Apple Intelligence is currently unavailable; transcript and export still work."));
}

TEST_F(MeetingCoordinatorSummaryTest, CancellingTheRunsTokenEndsItAsACancellation)
{
    summarizer->gate.close();
    make();
    const QUuid id = storeFinished(MeetingStatus::completed);
    CancellationToken token;
    QCoro::Task<void> run = subject().regenerateSummary(id, token);
    // The record is already marked when the call returns, so the cancel below meets a run in
    // progress.
    ASSERT_EQ(stored(id).status, MeetingStatus::summarizing);
    // Cancelled before the gate opens: the summarizer would go on to succeed, but its result must
    // not be stored.
    token.cancel();
    summarizer->gate.open();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return stored(id).status == MeetingStatus::completed; }, 2000));
    EXPECT_FALSE(stored(id).notes.has_value());
    EXPECT_EQ(subject().statusMessage(), "Summary cancelled. Your transcript is saved; you can try again.");
}

TEST_F(MeetingCoordinatorSummaryTest, ProgressIsShownAndClearedOnceTheNotesAreStored)
{
    using Stage = MeetingSummaryProgress::Stage;
    // Five stages lead to four messages. The two numbers are the position and the total, so part
    // with 1 and 3 reads "part 1 of 3", while finished adds no text.
    summarizer->progressSteps = {{Stage::preparing, 0, 0},
                                 {Stage::part, 1, 3},
                                 {Stage::merge, 2, 2},
                                 {Stage::checking, 0, 0},
                                 {Stage::finished, 0, 0}};
    summarizer->gate.close();
    make();
    std::vector<QString> shown;
    QObject::connect(&subject(), &MeetingNotesCoordinator::changed, [&] {
        // Other changes also emit the signal, so a message is added only when it differs from the
        // last one.
        if (subject().statusMessage() && (shown.empty() || shown.back() != *subject().statusMessage()))
            shown.push_back(*subject().statusMessage());
    });
    const QUuid id = storeFinished(MeetingStatus::completed);
    QCoro::Task<void> run = subject().regenerateSummary(id);
    EXPECT_EQ(stored(id).status, MeetingStatus::summarizing);
    // Stored in the record itself, so the earlier status can be restored when the run ends.
    EXPECT_EQ(stored(id).statusBeforeSummary, MeetingStatus::completed);
    // A second request while the first runs does nothing.
    QCoro::Task<void> second = subject().regenerateSummary(id);
    EXPECT_EQ(summarizer->calls.size(), 1u);
    summarizer->gate.open();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return stored(id).notes.has_value(); }, 2000));
    EXPECT_EQ(shown,
              (std::vector<QString>{
                  QStringLiteral("Preparing this meeting’s summary…"),
                  QStringLiteral("Writing summary — part 1 of 3…"),
                  QStringLiteral("Combining summary — 2 of 2…"),
                  QStringLiteral("Checking action items against the transcript…"),
              }));
    EXPECT_FALSE(subject().statusMessage());
}

TEST_F(MeetingCoordinatorSummaryTest, FailuresAndCancellationsRestoreTheStatusWithTheirText)
{
    make();
    summarizer->failure = QStringLiteral("The transcript is too long to summarize.");
    // The meeting had failed before its summary was tried, so failed here is the restored status
    // and not a result of the summary error.
    const QUuid failed = storeFinished(MeetingStatus::failed);
    QCoro::Task<void> first = subject().regenerateSummary(failed);
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return stored(failed).status == MeetingStatus::failed; }, 2000));
    EXPECT_EQ(subject().statusMessage(), QStringLiteral("The transcript is too long to summarize."));
    EXPECT_FALSE(stored(failed).notes);

    // Cleared so that the second run ends by cancellation alone.
    summarizer->failure.reset();
    summarizer->cancels = true;
    const QUuid cancelled = storeFinished(MeetingStatus::completed);
    QCoro::Task<void> second = subject().regenerateSummary(cancelled);
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return stored(cancelled).status == MeetingStatus::completed; }, 2000));
    EXPECT_EQ(subject().statusMessage(),
              QStringLiteral("Summary cancelled. Your transcript is saved; you can try again."));
}

TEST_F(MeetingCoordinatorSummaryTest, StaleRunsApplyNothing)
{
    summarizer->gate.close();
    summarizer->result.title = QStringLiteral("Late");
    make();
    const QUuid id = storeFinished(MeetingStatus::cancelled);
    QCoro::Task<void> run = subject().regenerateSummary(id);
    ASSERT_EQ(summarizer->calls.size(), 1u);

    // The transcript changes during the run: its notes are dropped.
    MeetingRecord changed = stored(id);
    // Saved while the summarizer is still working on the shorter transcript, so its notes no
    // longer match the record.
    changed.segments.append(segment(QStringLiteral("One more thing"), 4));
    subject().store().save(changed);
    summarizer->gate.open();
    // Dropping the notes still ends the run properly: the record gets its earlier status back.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return stored(id).status == MeetingStatus::cancelled; }, 2000));
    EXPECT_FALSE(stored(id).notes);

    // The account ends during a run: nothing is written, not even a message.
    summarizer->gate.close();
    QCoro::Task<void> second = subject().regenerateSummary(id);
    bool currentBeforeTeardown = false;
    // The context lets a summarizer ask whether its run still counts; the answer turns from true
    // to false with the teardown below.
    QCoro::Task<bool> asked = summarizer->calls.back().context.isCurrent();
    currentBeforeTeardown = runBlocking(asked);
    EXPECT_TRUE(currentBeforeTeardown);
    subject().invalidate();
    // The status is back as soon as invalidate() returns, with the summarizer still held, so the
    // record is not left as summarizing.
    EXPECT_EQ(stored(id).status, MeetingStatus::cancelled);
    QCoro::Task<bool> askedAgain = summarizer->calls.back().context.isCurrent();
    EXPECT_FALSE(runBlocking(askedAgain));
    summarizer->gate.open();
    // Lets the released run finish, so that late notes or a late message would be noticed.
    QTest::qWait(50);
    EXPECT_FALSE(stored(id).notes);
    EXPECT_FALSE(subject().statusMessage());
}

// Teardown, retirement and wake.

} // namespace
} // namespace vrell
