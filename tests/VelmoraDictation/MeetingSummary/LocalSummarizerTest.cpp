/*
 * Runs LocalMeetingSummarizer against a scripted model and checks its calls, its notes and the
 * error each bad input ends in. A SummaryRun holds the inputs of one run: a test sets model,
 * budget, detected language, context and token first, calls notes() or error(), which block, and
 * then reads the recorded requests and progress. Replies are queued in call order, parts before
 * merges, so a queue has to match the number of chunks the budget yields. endsCancelledAfter
 * instead starts a run without blocking, interrupts it while the model call waits, and inspects
 * the exception it ends with.
 */
#include "AsyncEvent.h"
#include "CancellableWait.h"
#include "DraftGrammarProbe.h"
#include "MeetingSummary/LocalMeetingSummarizer.h"
#include "MeetingSummary/MeetingSummaryError.h"
#include "MeetingSummary/MeetingSummaryPrompt.h"
#include "Meetings/MeetingJson.h"
#include "RunBlocking.h"
#include "WaitForEvent.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>

using namespace vrell;

namespace {

using Kind = MeetingSummaryError::Kind;
using Stage = MeetingSummaryProgress::Stage;

// A summary model that answers from a script and records every request.
// Queued replies answer first; without one it writes a valid draft that
// cites every alias the prompt shows in one decision. With `hold` set,
// each call waits until `release` is set, or until it is cancelled.
class FakeSummaryModel final : public MeetingSummaryLanguageModel {
public:
    using Reply = std::function<MeetingSummaryDraft(const MeetingSummaryModelRequest &)>;
    // untilReleased waits with an empty token, so cancelling the run does not end the wait.
    // untilCancelled waits with the token the summarizer passed in, so it also ends when that
    // token is cancelled.
    enum class Hold { none, untilReleased, untilCancelled };

    MeetingSummaryAvailability availability() const override { return state; }
    // Exact membership, with no fallback from a region to its language: "en" is in the set, yet
    // "en-GB" is refused.
    bool supportsLanguage(const QString &code) const override { return supported.contains(code); }
    QString engine() const override { return QStringLiteral("fake-engine"); }

    QCoro::Task<MeetingSummaryDraft> generate(MeetingSummaryModelRequest request, CancellationToken token) override
    {
        // Recorded before the wait below, so a test can see that the call has begun while it is
        // still held.
        requests.append(request);
        if (hold != Hold::none) {
            // A model that ignores cancellation still answers once released.
            auto releasing = awaitFuture(release.future(), hold == Hold::untilCancelled ? token : CancellationToken());
            co_await std::move(releasing);
        }
        // A queued reply is taken off the list and run here, so a reply that throws makes the
        // model call itself fail.
        co_return replies.isEmpty() ? citingAll(request) : replies.takeFirst()(request);
    }

    // Every alias of a transcript line ("[s3 ") or a merged draft ("\"s3\"").
    static QStringList aliasesIn(const QString &prompt)
    {
        // The character after the number must be a space or a quote, so "[s3 " and "\"s3\"" both
        // give s3, while "[s3]" gives nothing.
        static const QRegularExpression alias(QStringLiteral("(?:\\[|\")(s[0-9]+)[ \"]"));
        QStringList found;
        for (const QRegularExpressionMatch &match : alias.globalMatch(prompt)) {
            // Keeps the order of first appearance and drops repeats, so the tests can compare the
            // result with a plain list.
            if (!found.contains(match.captured(1)))
                found.append(match.captured(1));
        }
        return found;
    }

    // Depends on the request alone, so calling it again with a recorded request rebuilds the draft
    // the fake returned for it.
    static MeetingSummaryDraft citingAll(const MeetingSummaryModelRequest &request)
    {
        const QStringList aliases = aliasesIn(request.prompt);
        MeetingSummaryDraft draft;
        draft.title = QStringLiteral("Launch");
        draft.overview = QStringLiteral("The launch was planned.");
        draft.language = request.language.value_or(QStringLiteral("en"));
        // mid(0, 1) takes the first alias, or yields an empty list when the prompt shows none,
        // where first() would need a non-empty list.
        draft.titleSegmentIDs = aliases.mid(0, 1);
        draft.overviewSegmentIDs = aliases.mid(0, 1);
        draft.decisions.append({QStringLiteral("Decided"), aliases});
        return draft;
    }

    MeetingSummaryAvailability state = MeetingSummaryAvailability::available();
    // Codes left out matter as much as those listed: the language test relies on "ja" and "en-GB"
    // being absent.
    QSet<QString> supported{QStringLiteral("en"), QStringLiteral("en-US"), QStringLiteral("de"),
                            QStringLiteral("pt-BR"), QStringLiteral("pt-PT")};
    // Used from the front, one for each call. When the list runs out, later calls fall back to
    // citingAll.
    QList<Reply> replies;
    QList<MeetingSummaryModelRequest> requests;
    Hold hold = Hold::none;
    AsyncEvent release;
};

// Pads the number to twelve decimal digits, so 7 ends in 000000000007 and the IDs sort in the same
// order as their numbers.
QUuid segmentID(int number)
{
    return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(number, 12, 10, QChar(u'0')));
}

// Every segment lasts one second, and its track follows from the speaker: "you" gives the you
// track, any other ID the others track.
MeetingSegment segment(int number, double start, const QString &text, const QString &speaker = QStringLiteral("you"))
{
    MeetingSegment segment;
    segment.id = segmentID(number);
    segment.speakerID = speaker;
    segment.track = speaker == QStringLiteral("you") ? MeetingTrack::you : MeetingTrack::others;
    segment.start = start;
    segment.end = start + 1;
    segment.text = text;
    return segment;
}

const QMap<QString, QString> roster{{QStringLiteral("you"), QStringLiteral("You")}};

// With no roster and no language each chunk has room for 2,604 bytes of
// lines, so a segment of 2,000 letters fills one chunk on its own.
MeetingSummaryBudget chunkPerSegmentBudget()
{
    MeetingSummaryBudget budget;
    budget.maximumRequestBytes = 4000;
    // Set far above what the drafts here need, so that in tests with this budget the request size
    // is the limit that is reached, not the draft size.
    budget.maximumDraftBytes = 100000;
    return budget;
}

// Starts rise with the number, so after sorting segment N is shown under the alias sN. Two
// segments of 2,000 letters cannot share the 2,604 bytes of a chunk, so the count is also the
// number of chunks.
QList<MeetingSegment> longSegments(int count)
{
    QList<MeetingSegment> segments;
    for (int number = 1; number <= count; ++number)
        segments.append(segment(number, number, QString(2000, u'a')));
    return segments;
}

// A context whose run stays current throughout. Tests replace isCurrent or clear accountID to make
// the run end early.
MeetingSummaryContext currentContext()
{
    return {QStringLiteral("account"), QUuid::createUuid(), QUuid::createUuid(),
            []() -> QCoro::Task<bool> { co_return true; }};
}

// One summary run with its recorded progress.
struct SummaryRun {
    // Shared with the summarizer, so the test still holds the model and its recorded requests
    // after the run has ended.
    std::shared_ptr<FakeSummaryModel> model = std::make_shared<FakeSummaryModel>();
    MeetingSummaryBudget budget;
    std::optional<QString> detected;
    QList<MeetingSummaryProgress> progress;
    MeetingSummaryContext context = currentContext();
    CancellationToken token;

    LocalMeetingSummarizer summarizer() const
    {
        // Copied into a local so that the detector captures the value and not this object. The
        // value is read when the run starts, so detected has to be set before that.
        const std::optional<QString> language = detected;
        return LocalMeetingSummarizer(model, budget, [language](const QList<MeetingSegment> &) { return language; });
    }

    // The progress callback captures this, so the SummaryRun must stay alive and in place until
    // the returned task has finished.
    QCoro::Task<MeetingNotes> start(const QList<MeetingSegment> &segments, std::optional<QString> language = {},
                                    QMap<QString, QString> speakers = {})
    {
        return summarizer().notes(
            segments, speakers, language, context,
            [this](MeetingSummaryProgress report) -> QCoro::Task<void> {
                progress.append(report);
                co_return;
            },
            token);
    }

    MeetingNotes notes(const QList<MeetingSegment> &segments, std::optional<QString> language = {},
                       QMap<QString, QString> speakers = {})
    {
        return runBlocking(start(segments, std::move(language), std::move(speakers)));
    }

    // Catches summary errors only. Another exception, such as CancelledError, passes through to
    // the caller, which is why the test without an account uses EXPECT_THROW on notes() instead.
    MeetingSummaryError error(const QList<MeetingSegment> &segments, std::optional<QString> language = {})
    {
        try {
            notes(segments, std::move(language));
        } catch (const MeetingSummaryError &error) {
            return error;
        }
        // A run that succeeds must not look like an error, so this throws a type the tests do not
        // expect and the test fails.
        throw std::logic_error("the run did not end with a summary error");
    }
};

// The title and overview cite just the first alias, while the one decision cites the whole list.
// With {"s1", "s2"} a later merge therefore has to keep both, because decision evidence may not be
// lost.
MeetingSummaryDraft draft(const QStringList &evidence, const QString &language = QStringLiteral("en"))
{
    MeetingSummaryDraft draft;
    draft.title = QStringLiteral("Launch");
    draft.overview = QStringLiteral("Planned.");
    draft.language = language;
    draft.titleSegmentIDs = evidence.mid(0, 1);
    draft.overviewSegmentIDs = evidence.mid(0, 1);
    draft.decisions.append({QStringLiteral("Ship"), evidence});
    return draft;
}

FakeSummaryModel::Reply replying(MeetingSummaryDraft reply)
{
    // Captures a copy, so a test may go on changing its own draft without altering the queued
    // reply.
    return [reply](const MeetingSummaryModelRequest &) { return reply; };
}

// Runs a one-segment summary to its end, keeping how it ended.
QCoro::Task<void> runToEnd(SummaryRun &run, bool &ended, std::exception_ptr &failure)
{
    // Takes its arguments by reference across suspension points, so the caller has to keep all
    // three alive until ended is true.
    try {
        auto running = run.start({segment(1, 0, QStringLiteral("Hello."))});
        co_await std::move(running);
    } catch (...) {
        // Stored instead of thrown on, so that ended is set on both paths and the waiting test can
        // look at the exception afterwards.
        failure = std::current_exception();
    }
    // Set last: whoever sees ended as true can already read failure.
    ended = true;
}

// Whether a one-segment run whose model call waits ends with the
// cancellation error once `interrupt` ran during that call.
bool endsCancelledAfter(SummaryRun &run, FakeSummaryModel::Hold hold, const std::function<void()> &interrupt)
{
    // Has to be set before the run starts, since the fake reads it as soon as it is called.
    run.model->hold = hold;
    bool ended = false;
    std::exception_ptr failure;
    auto task = runToEnd(run, ended, failure);
    // The fake records a request before it waits, so a count of one means the run is inside the
    // model call and the interruption lands there, not before it.
    if (!vrell::testing::waitWithin([&] { return run.model->requests.size() == 1; }, 10000))
        return false;
    interrupt();
    // An empty failure means the run returned notes, which counts as not cancelled.
    if (!vrell::testing::waitWithin([&] { return ended; }, 10000) || !failure)
        return false;
    try {
        // Rethrown because an exception_ptr does not show its type; the handlers below tell a
        // cancellation from any other failure.
        std::rethrow_exception(failure);
    } catch (const CancelledError &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

TEST(LocalSummarizerTest, FiveChunksMakeNineCallsWithTheirStagesAndProgress)
{
    SummaryRun run;
    run.budget = chunkPerSegmentBudget();
    const MeetingNotes notes = run.notes(longSegments(5));

    using Part = MeetingSummaryModelRequest::Part;
    using Merge = MeetingSummaryModelRequest::Merge;
    // Five parts leave five drafts. Level 1 merges 1+2 and 3+4 and carries 5, level 2 merges those
    // two results and carries 5 again, and level 3 joins it in. The merge fields read as level
    // from 1, index from 0 and merges on that level, giving 5 + 2 + 1 + 1 = 9 calls.
    const QList<MeetingSummaryModelRequest::Stage> stages{
        Part{0, 5},     Part{1, 5},     Part{2, 5},     Part{3, 5},     Part{4, 5},
        Merge{1, 0, 2}, Merge{1, 1, 2}, Merge{2, 0, 1}, Merge{3, 0, 1},
    };
    // An assertion that stops the test, because the loop and the checks after it index requests up
    // to number 8.
    ASSERT_EQ(run.model->requests.size(), stages.size());
    for (qsizetype call = 0; call < stages.size(); ++call) {
        const MeetingSummaryModelRequest &request = run.model->requests[call];
        EXPECT_EQ(request.stage, stages[call]) << call;
        EXPECT_EQ(request.instructions, MeetingSummaryPrompt::instructions());
        // The helper budget leaves the token limit alone, so this is the default value reaching
        // the model.
        EXPECT_EQ(request.maximumResponseTokens, 850);
        EXPECT_EQ(request.language, std::nullopt);
    }
    // Earlier parts stand on the left of every merge; the odd draft is carried.
    EXPECT_EQ(FakeSummaryModel::aliasesIn(run.model->requests[0].prompt), QStringList{"s1"});
    EXPECT_EQ(FakeSummaryModel::aliasesIn(run.model->requests[5].prompt), (QStringList{"s1", "s2"}));
    EXPECT_EQ(FakeSummaryModel::aliasesIn(run.model->requests[6].prompt), (QStringList{"s3", "s4"}));
    EXPECT_EQ(FakeSummaryModel::aliasesIn(run.model->requests[7].prompt), (QStringList{"s1", "s2", "s3", "s4"}));
    // s5 appears in a merge for the first time here, having been carried past two levels.
    EXPECT_EQ(FakeSummaryModel::aliasesIn(run.model->requests[8].prompt), (QStringList{"s1", "s2", "s3", "s4", "s5"}));

    // Parts and merges report how many are done. The merge count runs on across the levels up to
    // 4, one less than the number of chunks, and does not start again at each level.
    const QList<MeetingSummaryProgress> progress{
        {Stage::preparing, 0, 5}, {Stage::part, 1, 5},  {Stage::part, 2, 5},     {Stage::part, 3, 5},
        {Stage::part, 4, 5},      {Stage::part, 5, 5},  {Stage::merge, 1, 4},    {Stage::merge, 2, 4},
        {Stage::merge, 3, 4},     {Stage::merge, 4, 4}, {Stage::checking, 0, 1}, {Stage::finished, 1, 1},
    };
    EXPECT_EQ(run.progress, progress);
    // Each merge reply replaces the drafts it was given, so five parts with one decision each
    // still end as a single decision.
    EXPECT_EQ(notes.decisions, QStringList{"Decided"});
}

// A single draft has nothing to be merged with, so the run goes from the part straight to checking
// and reports no merge stage.
TEST(LocalSummarizerTest, OneChunkMakesOneCall)
{
    SummaryRun run;
    run.notes({segment(1, 0, QStringLiteral("We ship on Monday."))});
    EXPECT_EQ(run.model->requests.size(), 1);
    const QList<MeetingSummaryProgress> progress{
        {Stage::preparing, 0, 1}, {Stage::part, 1, 1}, {Stage::checking, 0, 1}, {Stage::finished, 1, 1}};
    EXPECT_EQ(run.progress, progress);
}

// Aliases follow start time, not input order: segment 1 starts at 1 and becomes s1, segment 2
// starts at 5 and becomes s2, and the blank segment 3 gets none. The reply below is written in
// terms of these aliases.
TEST(LocalSummarizerTest, NotesCarryTheFinalDraftMappedToSegmentsWithProvenance)
{
    SummaryRun run;
    MeetingSummaryDraft reply;
    reply.title = QStringLiteral("Budget");
    reply.overview = QStringLiteral("The budget was agreed.");
    reply.language = QStringLiteral("en");
    reply.titleSegmentIDs = {QStringLiteral("s2")};
    reply.overviewSegmentIDs = {QStringLiteral("s2"), QStringLiteral("s1")};
    reply.decisions = {{QStringLiteral("Budget agreed"), {QStringLiteral("s1")}}};
    // The first item names its owner by speaker ID and its due day in lower case; the notes return
    // the roster name "You" and the transcript's spelling "Friday". The second cites s1, which
    // mentions neither a room nor an owner, so it comes out unbacked and without an owner.
    reply.actionItems = {
        {QStringLiteral("Send report"), QStringLiteral("you"), QStringLiteral("friday"), {QStringLiteral("s2")}},
        {QStringLiteral("Book room"), QStringLiteral("You"), std::nullopt, {QStringLiteral("s1")}}};
    reply.openQuestions = {{QStringLiteral("Who pays?"), {QStringLiteral("s1")}}};
    reply.reversed = {{QStringLiteral("Earlier budget"), {QStringLiteral("s2"), QStringLiteral("s1")}}};
    run.model->replies = {replying(reply)};

    // Out of order, with a blank segment that is left out.
    const QList<MeetingSegment> segments{segment(2, 5, QStringLiteral("I'll send the report by Friday.")),
                                         segment(3, 3, QStringLiteral(" \n ")),
                                         segment(1, 1, QStringLiteral("The budget is agreed."))};
    const MeetingNotes notes = run.notes(segments, std::nullopt, roster);

    EXPECT_EQ(notes.title, reply.title);
    EXPECT_EQ(notes.overview, reply.overview);
    EXPECT_EQ(notes.decisions, QStringList{"Budget agreed"});
    EXPECT_EQ(notes.openQuestions, QStringList{"Who pays?"});
    EXPECT_EQ(notes.reversed, QStringList{"Earlier budget"});
    EXPECT_EQ(notes.engine, QStringLiteral("fake-engine"));

    ASSERT_EQ(notes.actionItems.size(), 2);
    const MeetingActionItem &report = notes.actionItems[0];
    EXPECT_EQ(report.task, QStringLiteral("Send report"));
    EXPECT_EQ(report.owner, QStringLiteral("You"));
    EXPECT_EQ(report.ownerSpeakerID, QStringLiteral("you"));
    EXPECT_EQ(report.due, QStringLiteral("Friday"));
    EXPECT_EQ(report.grounding, MeetingGrounding::grounded);
    EXPECT_EQ(report.sourceSegmentIDs, QList<QUuid>{segmentID(2)});
    const MeetingActionItem &room = notes.actionItems[1];
    EXPECT_EQ(room.owner, std::nullopt);
    EXPECT_EQ(room.grounding, MeetingGrounding::unbacked);
    // The draft holds no IDs for action items, so the run has to give each one its own.
    EXPECT_FALSE(report.id.isNull());
    EXPECT_NE(report.id, room.id);

    ASSERT_TRUE(notes.provenance);
    const MeetingSummaryProvenance &provenance = *notes.provenance;
    // The hash covers the segments as the run uses them, sorted by start with the blank one
    // removed. Hashing the input list as given would yield a different value.
    const QList<MeetingSegment> usable{segments[2], segments[0]};
    EXPECT_EQ(provenance.transcriptSHA256,
              QString::fromLatin1(
                  QCryptographicHash::hash(MeetingJson::segmentsBytes(usable), QCryptographicHash::Sha256).toHex()));
    // SHA-256 gives 32 bytes, written as 64 hexadecimal digits.
    EXPECT_EQ(provenance.transcriptSHA256.size(), 64);
    EXPECT_EQ(provenance.promptVersion, QStringLiteral("vrell-meetings-1"));
    // Without a language setting or a detected one, the draft's own.
    EXPECT_EQ(provenance.language, QStringLiteral("en"));
    // This list is in transcript order, while the title, overview and statement lists keep the
    // order the draft cited: the overview names s2 before s1 and stays that way.
    EXPECT_EQ(provenance.sourceSegmentIDs, (QList<QUuid>{segmentID(1), segmentID(2)}));
    EXPECT_EQ(provenance.titleSegmentIDs, QList<QUuid>{segmentID(2)});
    EXPECT_EQ(provenance.overviewSegmentIDs, (QList<QUuid>{segmentID(2), segmentID(1)}));
    // One inner list for each statement, in the same order as the texts in the notes, so index 0
    // here belongs to decisions[0].
    EXPECT_EQ(provenance.decisionSegmentIDs, QList<QList<QUuid>>{{segmentID(1)}});
    EXPECT_EQ(provenance.openQuestionSegmentIDs, QList<QList<QUuid>>{{segmentID(1)}});
    EXPECT_EQ(provenance.reversedSegmentIDs, (QList<QList<QUuid>>{{segmentID(2), segmentID(1)}}));
}

TEST(LocalSummarizerTest, ProvenanceListsEveryUsableSegmentCitedOrNot)
{
    SummaryRun run;
    run.budget = chunkPerSegmentBudget();
    // Three chunks need five replies: three parts, then a merge of s1 and s2 with s3 carried, then
    // the merge that brings s3 in.
    run.model->replies = {replying(draft({"s1"})), replying(draft({"s2"})), replying(draft({"s3"})),
                          replying(draft({"s1", "s2"})), replying(draft({"s1", "s2", "s3"}))};
    QList<MeetingSegment> segments = longSegments(3);
    // Cited by no statement: only the title and overview cite s1 at the end.
    segments.append(segment(9, 0.5, QStringLiteral("\t")));
    // The segment added last starts before the others, at 0.5, but holds only a tab. It is dropped
    // before aliases are given out, so s1 is still segment 1 and the expected list has three IDs.
    MeetingSummaryDraft final = draft({"s1"});
    // Extended to the three aliases because the earlier drafts cite them for decisions; a final
    // merge citing s1 alone would fail with invalidEvidence.
    final.decisions = {{QStringLiteral("Ship"), {"s1", "s2", "s3"}}};
    run.model->replies.last() = replying(final);

    const MeetingNotes notes = run.notes(segments);
    ASSERT_TRUE(notes.provenance);
    EXPECT_EQ(notes.provenance->sourceSegmentIDs, (QList<QUuid>{segmentID(1), segmentID(2), segmentID(3)}));
}

TEST(LocalSummarizerTest, EqualStartsAreOrderedByUpperCaseIDWhateverTheInputOrder)
{
    SummaryRun run;
    MeetingSegment lower = segment(1, 2, QStringLiteral("First."));
    lower.id = QUuid(QStringLiteral("0a000000-0000-0000-0000-000000000000"));
    MeetingSegment higher = segment(2, 2, QStringLiteral("Second."));
    higher.id = QUuid(QStringLiteral("b0000000-0000-0000-0000-000000000000"));
    // Passed in reverse. Both segments start at 2, so the ID breaks the tie: 0a... comes before
    // b0... and becomes s1.
    const MeetingNotes notes = run.notes({higher, lower});
    // A line shows alias, start and end with one decimal, speaker ID and text. The neighbouring
    // lines prove the order the model is shown, not just the order in the provenance.
    EXPECT_TRUE(run.model->requests[0].prompt.contains(QStringLiteral("[s1 2.0-3.0] you: First.\n[s2 2.0-3.0] "
                                                                      "you: Second.")));
    EXPECT_EQ(notes.provenance->sourceSegmentIDs, (QList<QUuid>{lower.id, higher.id}));
}

TEST(LocalSummarizerTest, InputThatCannotBeSummarizedFailsBeforeAnyModelCall)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    MeetingSegment reversed = segment(2, 5, QStringLiteral("Later."));
    reversed.end = 4;
    MeetingSegment notANumber = segment(2, 5, QStringLiteral("Later."));
    notANumber.start = nan;
    MeetingSegment endless = segment(2, 5, QStringLiteral("Later."));
    endless.end = infinity;
    const MeetingSegment first = segment(1, 0, QStringLiteral("Hello."));
    const MeetingSegment blank = segment(3, 0, QStringLiteral("  \n"));

    struct Case {
        const char *name;
        QList<MeetingSegment> segments;
        MeetingSummaryError error;
    };
    // The two blank segments share one ID and still give emptyTranscript, which shows that blank
    // segments are removed before IDs are compared. In the cases with two spoken segments the
    // first is valid, so the second one causes the error.
    const QList<Case> cases{
        {"no segments", {}, MeetingSummaryError(Kind::emptyTranscript)},
        {"only blank text", {blank, blank}, MeetingSummaryError(Kind::emptyTranscript)},
        {"an id twice", {first, segment(1, 3, QStringLiteral("Again."))}, MeetingSummaryError(Kind::invalidEvidence)},
        {"start after end", {first, reversed}, MeetingSummaryError(Kind::invalidEvidence)},
        {"negative start", {segment(1, -1, QStringLiteral("Early."))}, MeetingSummaryError(Kind::invalidEvidence)},
        {"start not a number", {first, notANumber}, MeetingSummaryError(Kind::invalidEvidence)},
        {"infinite end", {first, endless}, MeetingSummaryError(Kind::invalidEvidence)},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        SummaryRun run;
        EXPECT_EQ(run.error(test.segments), test.error);
        EXPECT_TRUE(run.model->requests.isEmpty());
        // Not even the preparing stage is reported, so the input is checked before the first
        // progress call.
        EXPECT_TRUE(run.progress.isEmpty());
    }

    // An instant segment is fine; a blank segment's bad times do not count.
    MeetingSegment instant = segment(1, 2, QStringLiteral("Now."));
    // Start and end both at 2: only an end before the start is refused, not an equal one.
    instant.end = 2;
    MeetingSegment blankReversed = blank;
    blankReversed.start = 9;
    blankReversed.end = 1;
    SummaryRun run;
    EXPECT_NO_THROW(run.notes({instant, blankReversed}));
}

TEST(LocalSummarizerTest, UnavailableModelAndUnrunnableBudgetsFailFirst)
{
    SummaryRun unavailable;
    unavailable.model->state = MeetingSummaryAvailability::unavailable(QStringLiteral("Model missing."));
    // The segment list is empty as well, so getting the unavailable error and not emptyTranscript
    // shows that the model's state is checked first.
    EXPECT_EQ(unavailable.error({}), MeetingSummaryError::unavailable(QStringLiteral("Model missing.")));

    // Each entry breaks one limit of the default budget. Merge levels use -1 because 0 is valid
    // and allows a single chunk. If 2,604 of 4,000 request bytes are left for lines, 1,396 are
    // taken by the fixed part, so a limit of 1,000 leaves no room for any line.
    const QList<std::function<void(MeetingSummaryBudget &)>> unrunnable{
        [](MeetingSummaryBudget &budget) { budget.maximumModelCalls = 0; },
        [](MeetingSummaryBudget &budget) { budget.maximumMergeLevels = -1; },
        [](MeetingSummaryBudget &budget) { budget.maximumResponseTokens = 0; },
        [](MeetingSummaryBudget &budget) { budget.maximumDraftBytes = 0; },
        [](MeetingSummaryBudget &budget) { budget.maximumChunks = 0; },
        [](MeetingSummaryBudget &budget) { budget.maximumRequestBytes = 1000; },
    };
    for (const auto &change : unrunnable) {
        SummaryRun run;
        change(run.budget);
        EXPECT_EQ(run.error({segment(1, 0, QStringLiteral("Hello."))}), MeetingSummaryError(Kind::inputTooLarge));
        EXPECT_TRUE(run.model->requests.isEmpty());
    }
}

TEST(LocalSummarizerTest, ChunkCountLimitsHoldAtEveryMergeLevel)
{
    struct Case {
        int mergeLevels;
        int modelCalls;
        int chunks;
        bool admitted;
    };
    // Pairwise merging lets L levels join at most 2^L chunks: 3 levels take 8 and refuse 9. The
    // last two rows test the call limit instead: 4 chunks need 4 + 3 = 7 calls and fit in 7, while
    // 5 chunks need 9 and do not fit in 8.
    const QList<Case> cases{
        {0, 384, 1, true},   {0, 384, 2, false},   {1, 384, 2, true}, {1, 384, 3, false},
        {2, 384, 4, true},   {2, 384, 5, false},   {3, 384, 8, true}, {3, 384, 9, false},
        {7, 384, 128, true}, {7, 384, 129, false}, {8, 7, 4, true},   {8, 8, 5, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(QStringLiteral("%1 levels, %2 calls, %3 chunks")
                         .arg(test.mergeLevels)
                         .arg(test.modelCalls)
                         .arg(test.chunks)
                         .toStdString());
        SummaryRun run;
        run.budget = chunkPerSegmentBudget();
        run.budget.maximumMergeLevels = test.mergeLevels;
        run.budget.maximumModelCalls = test.modelCalls;
        if (test.admitted) {
            EXPECT_NO_THROW(run.notes(longSegments(test.chunks)));
            // Each merge turns two drafts into one, so n chunks take n part calls and n - 1
            // merges, however they are spread over the levels.
            EXPECT_EQ(run.model->requests.size(), 2 * test.chunks - 1);
        } else {
            EXPECT_EQ(run.error(longSegments(test.chunks)), MeetingSummaryError(Kind::inputTooLarge));
            // The refusal is worked out from the chunk count up front, so no model call is spent
            // on a run that could not finish.
            EXPECT_TRUE(run.model->requests.isEmpty());
        }
    }
}

TEST(LocalSummarizerTest, DraftsMayOnlyCiteWhatTheyWereShownAndMustKeepCriticalEvidence)
{
    SummaryRun foreign;
    foreign.budget = chunkPerSegmentBudget();
    // s2 exists in the transcript but belongs to the second chunk. The first request showed only
    // s1, so the run fails at once and the second part is never asked for.
    foreign.model->replies = {replying(draft({"s2"}))};
    EXPECT_EQ(foreign.error(longSegments(2)), MeetingSummaryError(Kind::invalidEvidence));
    EXPECT_EQ(foreign.model->requests.size(), 1);

    // Builds a two-chunk run in which s1 backs a decision and s2 an action item, then applies one
    // change to the merged draft. The run is returned before it starts, so moving it is fine even
    // though start() captures its address.
    const auto merged = [](const std::function<void(MeetingSummaryDraft &)> &change) {
        SummaryRun run;
        run.budget = chunkPerSegmentBudget();
        MeetingSummaryDraft first = draft({"s1"});
        first.openQuestions = {{QStringLiteral("When?"), {"s1"}}};
        MeetingSummaryDraft second = draft({"s2"});
        second.decisions.clear();
        second.actionItems = {{QStringLiteral("Send report"), std::nullopt, std::nullopt, {"s2"}}};
        MeetingSummaryDraft result = draft({"s1"});
        result.actionItems = second.actionItems;
        change(result);
        run.model->replies = {replying(first), replying(second), replying(result)};
        return run;
    };
    // Title, overview and open-question evidence may go; the rest may not.
    SummaryRun keeping = merged([](MeetingSummaryDraft &) {});
    // The unchanged result leaves out the open question and the second draft's title evidence, yet
    // passes, because s1 still backs a decision and s2 an action item.
    EXPECT_NO_THROW(keeping.notes(longSegments(2)));
    SummaryRun droppedAction = merged([](MeetingSummaryDraft &result) { result.actionItems.clear(); });
    EXPECT_EQ(droppedAction.error(longSegments(2)), MeetingSummaryError(Kind::invalidEvidence));
    // s1 is still cited by the title and overview, but that does not make up for losing it as
    // decision evidence.
    SummaryRun droppedDecision = merged([](MeetingSummaryDraft &result) { result.decisions.clear(); });
    EXPECT_EQ(droppedDecision.error(longSegments(2)), MeetingSummaryError(Kind::invalidEvidence));
    // s2 is still cited, but now by an open question, which does not count as keeping it.
    SummaryRun movedToQuestion = merged([](MeetingSummaryDraft &result) {
        result.actionItems.clear();
        result.openQuestions = {{QStringLiteral("Report?"), {"s2"}}};
    });
    EXPECT_EQ(movedToQuestion.error(longSegments(2)), MeetingSummaryError(Kind::invalidEvidence));

    // Each entry puts one fault into a draft that is otherwise valid: blank text, missing
    // evidence, the same alias twice in one statement, or an alias that was not shown. Titles,
    // overviews and the four kinds of statement are all covered.
    const QList<std::function<void(MeetingSummaryDraft &)>> invalid{
        [](MeetingSummaryDraft &reply) { reply.title = QStringLiteral(" \n"); },
        [](MeetingSummaryDraft &reply) { reply.titleSegmentIDs.clear(); },
        [](MeetingSummaryDraft &reply) { reply.overview.clear(); },
        [](MeetingSummaryDraft &reply) {
            reply.overviewSegmentIDs = {"s1", "s1"};
        },
        [](MeetingSummaryDraft &reply) { reply.decisions[0].text = QStringLiteral(" "); },
        [](MeetingSummaryDraft &reply) { reply.decisions[0].sourceSegmentIDs.clear(); },
        [](MeetingSummaryDraft &reply) {
            reply.actionItems = {{QStringLiteral(" "), std::nullopt, std::nullopt, {"s1"}}};
        },
        [](MeetingSummaryDraft &reply) {
            reply.actionItems = {{QStringLiteral("Send"), std::nullopt, std::nullopt, {"s9"}}};
        },
        [](MeetingSummaryDraft &reply) {
            reply.openQuestions = {{QStringLiteral("Why?"), {}}};
        },
        [](MeetingSummaryDraft &reply) {
            reply.reversed = {{QStringLiteral("Old plan"), {"s1", "s1"}}};
        },
    };
    for (const auto &change : invalid) {
        SummaryRun run;
        MeetingSummaryDraft reply = draft({"s1"});
        change(reply);
        run.model->replies = {replying(reply)};
        EXPECT_EQ(run.error({segment(1, 0, QStringLiteral("Hello."))}), MeetingSummaryError(Kind::invalidEvidence));
    }
}

TEST(LocalSummarizerTest, AMergeKeepsFortyCriticalEvidenceIDsWithinTheCoordinatorsBudget)
{
    // Two chunks whose drafts each cite every line for a decision: the merge
    // must keep all of them, and the default budget has room for that.
    QList<MeetingSegment> segments;
    // About 120 letters a line, so 44 lines are too much for one chunk of the default budget but
    // fit in two. The three requests expected below, two parts and one merge, depend on that.
    for (int number = 1; number <= 44; ++number)
        segments.append(
            segment(number, number, QStringLiteral("Line %1 of the plan, ").arg(number) + QString(100, u'a')));
    SummaryRun run;
    const MeetingNotes notes = run.notes(segments);
    ASSERT_EQ(run.model->requests.size(), 3);
    EXPECT_GE(FakeSummaryModel::aliasesIn(run.model->requests[0].prompt).size(), 2);
    ASSERT_TRUE(notes.provenance);
    ASSERT_EQ(notes.provenance->decisionSegmentIDs.size(), 1);
    // The fake cites every alias it finds in the merge prompt, so 44 here means that both drafts
    // reached the merge with their evidence whole.
    EXPECT_EQ(notes.provenance->decisionSegmentIDs[0].size(), 44);

    // The double does not generate under the schema: its merged draft must be
    // one the real helper's grammar lets a model write.
    const MeetingSummaryDraft merged = FakeSummaryModel::citingAll(run.model->requests[2]);
    ASSERT_EQ(merged.decisions.size(), 1);
    ASSERT_GE(merged.decisions[0].sourceSegmentIDs.size(), 40);
    EXPECT_TRUE(vrell::testing::schemaGrammarAdmits(vrell::testing::writtenUnderTheSchema(merged)));
    // A control for the check above: without it, a probe that accepted any text would pass as
    // well.
    EXPECT_FALSE(vrell::testing::schemaGrammarAdmits(vrell::testing::writtenUnderTheSchema(merged).chopped(1)))
        << "the probe refuses a cut draft";
}

TEST(LocalSummarizerTest, DraftLanguageMustBeSupportedAndShareThePrimaryLanguage)
{
    struct Case {
        std::optional<QString> setting;
        std::optional<QString> detected;
        QString draftLanguage;
        std::optional<MeetingSummaryError> error;
    };
    // Used when the draft's own language is blank, unsupported by the model or different in
    // primary language from the run's.
    const MeetingSummaryError incomplete(Kind::invalidResponse);
    const MeetingSummaryError malformed = MeetingSummaryError::unavailable(
        QStringLiteral("Choose a supported summary language, or use the transcript language."));
    const MeetingSummaryError unsupported = MeetingSummaryError::unavailable(
        QStringLiteral("Apple Intelligence does not support this summary language. Your transcript and export still "
                       "work."));
    // The setting is trimmed, and only the primary language has to agree, so pt-BR accepts a pt-PT
    // draft. "en-GB" shares "en" but is not in the fake's supported set. An underscore makes a
    // code malformed, whether in the setting or in the draft. With neither setting nor detection,
    // the draft may choose any supported language.
    const QList<Case> cases{
        {"pt-BR", {}, "pt-PT", {}},
        {" en-US\n", {}, "en", {}},
        {"de", {}, "en", incomplete},
        {{}, "de", "en", incomplete},
        {{}, {}, "de", {}},
        {"en", {}, " ", incomplete},
        {"en", {}, "en-GB", incomplete},
        {"en", {}, "en_US", malformed},
        {"en_US", {}, "en", malformed},
        {{}, "x", "en", malformed},
        {"ja", {}, "ja", unsupported},
        {{}, "ja", "ja", unsupported},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(QStringLiteral("setting %1, detected %2, draft %3")
                         .arg(test.setting.value_or("none"), test.detected.value_or("none"), test.draftLanguage)
                         .toStdString());
        SummaryRun run;
        run.detected = test.detected;
        run.model->replies = {replying(draft({"s1"}, test.draftLanguage))};
        const QList<MeetingSegment> segments{segment(1, 0, QStringLiteral("Hello."))};
        if (test.error) {
            EXPECT_EQ(run.error(segments, test.setting), *test.error);
        } else {
            EXPECT_NO_THROW(run.notes(segments, test.setting));
        }
        // Checked for this error alone: a malformed code can also come from the draft, as with
        // "en_US", and then a model call has already been made.
        if (test.error == unsupported) {
            EXPECT_TRUE(run.model->requests.isEmpty());
        }
    }
}

TEST(LocalSummarizerTest, RunLanguageReachesHeaderRequestsAndProvenance)
{
    SummaryRun run;
    run.model->replies = {replying(draft({"s1"}, QStringLiteral("en")))};
    // The draft says "en" while the setting is " en-US ". The trimmed setting is what reaches the
    // request, the prompt's first line and the provenance, so the draft's broader code does not
    // replace it.
    const MeetingNotes notes = run.notes({segment(1, 0, QStringLiteral("Hello."))}, QStringLiteral(" en-US "));
    ASSERT_EQ(run.model->requests.size(), 1);
    EXPECT_EQ(run.model->requests[0].language, QStringLiteral("en-US"));
    EXPECT_TRUE(run.model->requests[0].prompt.startsWith(QStringLiteral("Required output language: en-US.\n")));
    EXPECT_EQ(notes.provenance->language, QStringLiteral("en-US"));
}

TEST(LocalSummarizerTest, ModelFailuresEndTheRun)
{
    struct Case {
        const char *name;
        std::function<MeetingSummaryDraft()> reply;
        MeetingSummaryError error;
    };
    // A MeetingSummaryError from the model reaches the caller unchanged, message included, while
    // any other exception is turned into the failed kind.
    const QList<Case> cases{
        {"its own summary error",
         []() -> MeetingSummaryDraft { throw MeetingSummaryError::unavailable(QStringLiteral("Busy.")); },
         MeetingSummaryError::unavailable(QStringLiteral("Busy."))},
        {"any other error", []() -> MeetingSummaryDraft { throw std::runtime_error("broken"); },
         MeetingSummaryError(Kind::failed)},
        {"a draft over the byte limit",
         [] {
             MeetingSummaryDraft reply = draft({"s1"});
             // This run uses the default budget, whose draft limit lies below 3,000 bytes; the
             // larger limit in chunkPerSegmentBudget would let the same draft pass.
             reply.overview = QString(3000, u'o');
             return reply;
         },
         MeetingSummaryError(Kind::inputTooLarge)},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        SummaryRun run;
        run.model->replies = {[&test](const MeetingSummaryModelRequest &) { return test.reply(); }};
        EXPECT_EQ(run.error({segment(1, 0, QStringLiteral("Hello."))}), test.error);
    }

    // A merge prompt over the request limit is refused before the model sees it.
    SummaryRun oversized;
    // The two overviews alone make 3,000 bytes, and with the rest of the merge request they exceed
    // 4,000. The draft limit of 100,000 lets both drafts through, so it is the merge that fails.
    oversized.budget = chunkPerSegmentBudget();
    MeetingSummaryDraft wordy = draft({"s1"});
    wordy.overview = QString(1500, u'w');
    MeetingSummaryDraft wordier = draft({"s2"});
    wordier.overview = QString(1500, u'w');
    oversized.model->replies = {replying(wordy), replying(wordier)};
    EXPECT_EQ(oversized.error(longSegments(2)), MeetingSummaryError(Kind::inputTooLarge));
    // Just the two part calls: a merge that had reached the model would be a third request.
    EXPECT_EQ(oversized.model->requests.size(), 2);
}

TEST(LocalSummarizerTest, CancellationWinsOverALateReply)
{
    // The token is cancelled while the model works; its reply comes anyway.
    SummaryRun cancelled;
    // The hold ignores the token, so the fake still returns a valid draft. Cancelling before
    // releasing makes sure that draft arrives at a run that is already cancelled.
    EXPECT_TRUE(endsCancelledAfter(cancelled, FakeSummaryModel::Hold::untilReleased, [&] {
        cancelled.token.cancel();
        cancelled.model->release.set();
    }));

    // The run stops being current while the model works, and the model replies.
    SummaryRun superseded;
    bool current = true;
    // Captured by reference, so the change below is seen the next time the run asks whether it is
    // still current.
    superseded.context.isCurrent = [&current]() -> QCoro::Task<bool> { co_return current; };
    EXPECT_TRUE(endsCancelledAfter(superseded, FakeSummaryModel::Hold::untilReleased, [&] {
        current = false;
        superseded.model->release.set();
    }));
    EXPECT_TRUE(superseded.progress.contains(MeetingSummaryProgress{Stage::preparing, 0, 1}));
    // The reply came in, but the part is not reported as done, so the run asks whether it is
    // current before it reports progress for that reply.
    EXPECT_FALSE(superseded.progress.contains(MeetingSummaryProgress{Stage::part, 1, 1}));

    // A model that hangs until it is cancelled.
    SummaryRun hanging;
    // release is never set here, so the wait can end only through the token. This passes only if
    // the summarizer hands the run's token on to the model.
    EXPECT_TRUE(endsCancelledAfter(hanging, FakeSummaryModel::Hold::untilCancelled, [&] { hanging.token.cancel(); }));

    // Without an account the run never starts.
    {
        SummaryRun run;
        run.context.accountID.clear();
        // A missing account ends as a cancellation and not as a summary error, before the model is
        // called.
        EXPECT_THROW(run.notes({segment(1, 0, QStringLiteral("Hello."))}), CancelledError);
        EXPECT_TRUE(run.model->requests.isEmpty());
    }
}

TEST(LocalSummarizerTest, DetectsTheTranscriptLanguageWhenSure)
{
    QList<MeetingSegment> english;
    // A long, uniform sample, so that the detector has enough text to be sure of the language.
    for (int number = 1; number <= 100; ++number)
        english.append(segment(number, number,
                               QStringLiteral("We agreed that the quarterly report goes to the board next week, and "
                                              "everyone reviews the budget before the meeting.")));
    EXPECT_EQ(LocalMeetingSummarizer::transcriptLanguage(english), QStringLiteral("en"));
    // With no text there is nothing to detect, and the result is empty rather than a default
    // language.
    EXPECT_EQ(LocalMeetingSummarizer::transcriptLanguage({}), std::nullopt);
}
