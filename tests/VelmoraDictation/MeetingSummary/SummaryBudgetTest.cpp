/*
 * Pins down the value types around the local meeting summary: the budget that decides how many
 * transcript parts may be summarized, the error texts, the request size, the draft with its JSON
 * form, and the check that a run is still current. The tests share nothing but a sample draft,
 * which the evidence and JSON tests alter in copies. The context test drives coroutines to their
 * end with runBlocking, and the order of its steps matters because it reuses one context and one
 * counter.
 */
#include "CancellationToken.h"
#include "JsonReader.h"
#include "MeetingSummary/MeetingSummaryBudget.h"
#include "MeetingSummary/MeetingSummaryContext.h"
#include "MeetingSummary/MeetingSummaryDraft.h"
#include "MeetingSummary/MeetingSummaryError.h"
#include "MeetingSummary/MeetingSummaryModelRequest.h"
#include "RunBlocking.h"

#include <gtest/gtest.h>

using namespace vrell;

namespace {

// Gives each section its own segment ids, so a set of ids tells which sections it was gathered
// from. The exception is s4, cited by both the decision and the action item, which shows that
// shared evidence is counted once. The action item has an owner but no due, for the JSON tests.
MeetingSummaryDraft sampleDraft()
{
    MeetingSummaryDraft draft;
    draft.title = QStringLiteral("Launch");
    draft.overview = QStringLiteral("Agreed on the launch.");
    draft.language = QStringLiteral("en");
    draft.titleSegmentIDs = {QStringLiteral("s1")};
    draft.overviewSegmentIDs = {QStringLiteral("s2")};
    draft.decisions = {{QStringLiteral("Ship Friday"), {QStringLiteral("s3"), QStringLiteral("s4")}}};
    draft.actionItems = {{QStringLiteral("Write notes"), QStringLiteral("You"), std::nullopt, {QStringLiteral("s4")}}};
    draft.openQuestions = {{QStringLiteral("Budget?"), {QStringLiteral("s5")}}};
    draft.reversed = {{QStringLiteral("Ship Monday"), {QStringLiteral("s6")}}};
    return draft;
}

} // namespace

TEST(SummaryBudgetTest, CoordinatorValuesFitTogether)
{
    const MeetingSummaryBudget budget;
    EXPECT_EQ(budget.maximumRequestBytes, 6000);
    EXPECT_EQ(budget.maximumDraftBytes, 2300);
    EXPECT_EQ(budget.maximumResponseTokens, 850);
    EXPECT_TRUE(budget.isRunnable());
    EXPECT_TRUE(budget.admitsParts(1));
    EXPECT_TRUE(budget.admitsParts(192));
    // 193 parts need 8 merge levels just like 192, so it is not the level bound that turns them
    // away.
    EXPECT_FALSE(budget.admitsParts(193));
    EXPECT_FALSE(budget.admitsParts(0));
    // Halving and rounding up gives 192, 96, 48, 24, 12, 6, 3, 2, 1, which is eight steps.
    EXPECT_EQ(MeetingSummaryBudget::mergeLevels(192), 8);
}

TEST(SummaryBudgetTest, MergeLevelsAreHalvingsRoundingUp)
{
    // Odd counts carry a part over to the next level: 9 goes to 5, 3, 2, 1 and takes four levels
    // where 8 takes three. A single part has nothing to merge and takes none.
    const std::vector<std::pair<int, int>> cases{{1, 0}, {2, 1}, {3, 2},   {4, 2},  {5, 3},
                                                 {8, 3}, {9, 4}, {256, 8}, {257, 9}};
    for (const auto &[parts, levels] : cases)
        EXPECT_EQ(MeetingSummaryBudget::mergeLevels(parts), levels) << parts;
}

TEST(SummaryBudgetTest, EachBoundLimitsThePartsOnItsOwn)
{
    // The numbers fit one call per part plus one per pairwise merge: 3 parts take 3 + 2 = 5 calls,
    // 4 parts take 4 + 3 = 7.
    MeetingSummaryBudget calls;
    calls.maximumModelCalls = 5;
    EXPECT_TRUE(calls.admitsParts(3));
    EXPECT_FALSE(calls.admitsParts(4));

    // Four parts merge as 4, 2, 1 in two levels; five go 5, 3, 2, 1 and need a third.
    MeetingSummaryBudget levels;
    levels.maximumMergeLevels = 2;
    EXPECT_TRUE(levels.admitsParts(4));
    EXPECT_FALSE(levels.admitsParts(5));

    MeetingSummaryBudget noMerges;
    noMerges.maximumMergeLevels = 0;
    EXPECT_TRUE(noMerges.admitsParts(1));
    EXPECT_FALSE(noMerges.admitsParts(2));
}

TEST(SummaryBudgetTest, BudgetsThatCannotRun)
{
    // The merge level bound is broken with -1 because 0 is a usable value, as the test above
    // shows: it still admits a single part.
    const std::vector<std::function<void(MeetingSummaryBudget &)>> breakers{
        [](MeetingSummaryBudget &b) { b.maximumModelCalls = 0; },
        [](MeetingSummaryBudget &b) { b.maximumMergeLevels = -1; },
        [](MeetingSummaryBudget &b) { b.maximumResponseTokens = 0; },
        [](MeetingSummaryBudget &b) { b.maximumDraftBytes = 0; },
        [](MeetingSummaryBudget &b) { b.maximumChunks = 0; },
    };
    for (const auto &breaker : breakers) {
        // A fresh budget for each breaker, so that one bad value alone has to make it unrunnable.
        MeetingSummaryBudget budget;
        breaker(budget);
        EXPECT_FALSE(budget.isRunnable());
    }
}

TEST(SummaryBudgetTest, ErrorTextsAndEquality)
{
    using Kind = MeetingSummaryError::Kind;
    EXPECT_EQ(MeetingSummaryError(Kind::emptyTranscript).message(),
              QStringLiteral("There is no transcript to summarize yet."));
    EXPECT_EQ(MeetingSummaryError(Kind::inputTooLarge).message(),
              QStringLiteral("This meeting has more detail than the local summary can safely combine. Your "
                             "transcript and existing notes are unchanged."));
    EXPECT_EQ(MeetingSummaryError(Kind::invalidEvidence).message(),
              QStringLiteral("The local summary could not verify its transcript references. Your existing notes "
                             "are unchanged."));
    EXPECT_EQ(MeetingSummaryError(Kind::invalidResponse).message(),
              QStringLiteral("The local summary was incomplete. Your existing notes are unchanged."));
    EXPECT_EQ(MeetingSummaryError(Kind::failed).message(),
              QStringLiteral("The local summary could not finish. Your transcript and existing notes are unchanged."));
    EXPECT_EQ(MeetingSummaryError::unavailable(QStringLiteral("x")).message(), QStringLiteral("x"));

    EXPECT_EQ(MeetingSummaryError(Kind::inputTooLarge), MeetingSummaryError(Kind::inputTooLarge));
    // The text counts in the comparison, so two unavailable errors are equal only if their
    // messages are.
    EXPECT_FALSE(MeetingSummaryError::unavailable(QStringLiteral("a"))
                 == MeetingSummaryError::unavailable(QStringLiteral("b")));
    EXPECT_EQ(MeetingSummaryError::unavailable(QStringLiteral("a")),
              MeetingSummaryError::unavailable(QStringLiteral("a")));
    EXPECT_FALSE(MeetingSummaryError(Kind::failed) == MeetingSummaryError(Kind::invalidResponse));
}

TEST(SummaryBudgetTest, RequestSizeCountsUtf8Bytes)
{
    MeetingSummaryModelRequest request;
    request.instructions = QStringLiteral("ab");
    request.prompt = QStringLiteral("\u00e9");
    // Two bytes for "ab" and two for the accented letter; counting QString characters would give 3
    // and let a request outgrow a limit set in bytes.
    EXPECT_EQ(request.utf8Count(), 4);
}

TEST(SummaryBudgetTest, EvidenceSets)
{
    MeetingSummaryDraft draft = sampleDraft();
    draft.openQuestions[0].sourceSegmentIDs.append(QStringLiteral("s3"));
    EXPECT_EQ(draft.allEvidence(), (QSet<QString>{"s1", "s2", "s3", "s4", "s5", "s6"}));
    // Decisions, action items and reversed points count as critical; title, overview and open
    // questions do not. s3 stays in although a question now cites it too, while s5, cited by a
    // question alone, stays out.
    EXPECT_EQ(draft.criticalEvidence(), (QSet<QString>{"s3", "s4", "s6"}));

    MeetingSummaryDraft bare;
    bare.titleSegmentIDs = {QStringLiteral("s1")};
    bare.overviewSegmentIDs = {QStringLiteral("s1"), QStringLiteral("s2")};
    EXPECT_TRUE(bare.criticalEvidence().isEmpty());
    EXPECT_EQ(bare.allEvidence(), (QSet<QString>{"s1", "s2"}));
}

TEST(SummaryBudgetTest, DraftJsonRoundTripsAndOmitsAbsentOwnerAndDue)
{
    const MeetingSummaryDraft draft = sampleDraft();
    const QByteArray json = draft.encoded();
    // Matches raw bytes, so it also fixes the compact form and the alphabetical key order, on
    // which the replacements in the next test depend.
    EXPECT_TRUE(json.contains(R"({"owner":"You","sourceSegmentIDs":["s4"],"task":"Write notes"})")) << json.data();
    EXPECT_FALSE(json.contains("\"due\""));
    EXPECT_EQ(MeetingSummaryDraft::decode(json), draft);
}

TEST(SummaryBudgetTest, DraftDecodingRules)
{
    const QByteArray base = sampleDraft().encoded();
    // Null owner and due, and unknown keys, are accepted.
    QByteArray lenient = base;
    lenient.replace(R"("owner":"You")", R"("owner":null,"due":null,"extra":1)");
    const MeetingSummaryDraft read = MeetingSummaryDraft::decode(lenient);
    EXPECT_EQ(read.actionItems.at(0).owner, std::nullopt);
    EXPECT_EQ(read.actionItems.at(0).due, std::nullopt);

    // Each pair spoils one rule and leaves the JSON well formed: a missing list, a wrong type, a
    // missing key, a numeric source id, a null text. Null is accepted for owner and due but not
    // here. The first pattern takes the comma with it for that reason.
    const std::vector<std::pair<QByteArray, QByteArray>> broken{
        {R"(,"reversed":[{"sourceSegmentIDs":["s6"],"text":"Ship Monday"}])", ""},
        {R"("title":"Launch")", R"("title":7)"},
        {R"("task":"Write notes")", R"("job":"Write notes")"},
        {R"("sourceSegmentIDs":["s4"])", R"("sourceSegmentIDs":[4])"},
        {R"("text":"Budget?")", R"("text":null)"},
    };
    for (const auto &[from, to] : broken) {
        QByteArray json = base;
        // A pattern that no longer matches would leave the draft intact; stopping here names the
        // pattern instead of reporting a missing exception.
        ASSERT_TRUE(json.contains(from)) << from.data();
        json.replace(from, to);
        EXPECT_THROW(MeetingSummaryDraft::decode(json), JsonDecodeError) << json.data();
    }
}

TEST(SummaryBudgetTest, ContextCheck)
{
    int asked = 0;
    const auto answering = [&asked](bool answer) {
        // The captures live in this closure and not in the coroutine frame, so the closure has to
        // outlive the task it returns. Here each check runs to its end before isCurrent is
        // replaced.
        return [&asked, answer]() -> QCoro::Task<bool> {
            ++asked;
            co_return answer;
        };
    };
    MeetingSummaryContext context{QStringLiteral("account"), QUuid::createUuid(), QUuid::createUuid(), answering(true)};
    EXPECT_NO_THROW(runBlocking(context.check({})));
    EXPECT_EQ(asked, 1);

    context.isCurrent = answering(false);
    EXPECT_THROW(runBlocking(context.check({})), CancelledError);

    // Back to a yes, so that the cancelled token is the one reason left for the throw.
    context.isCurrent = answering(true);
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(runBlocking(context.check(cancelled)), CancelledError);

    // The counter is reset to show that an empty account id is refused before the question is even
    // asked.
    asked = 0;
    context.accountID.clear();
    EXPECT_THROW(runBlocking(context.check({})), CancelledError);
    EXPECT_EQ(asked, 0);

    CancellationToken duringAsk;
    context.accountID = QStringLiteral("account");
    // The token is cancelled while the answer is on its way, so check() has to look at it again
    // after a yes. The lambda holds a copy, which works because copies of a token share their
    // cancelled state.
    context.isCurrent = [duringAsk]() -> QCoro::Task<bool> {
        duringAsk.cancel();
        co_return true;
    };
    EXPECT_THROW(runBlocking(context.check(duringAsk)), CancelledError);
}
