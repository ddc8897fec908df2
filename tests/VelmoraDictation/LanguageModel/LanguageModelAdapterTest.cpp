/*
 * Checks the two adapters that put meeting summaries and coach suggestions on top of a shared
 * language model backend. A scripted backend records each call and answers with text or an
 * exception, so the tests see both what an adapter sends and how it translates what comes back.
 * Readiness, language and cancellation are checked before the backend is called, and cancellation
 * again after it answers. The summary adapter also sends a JSON schema and parses the reply into a
 * draft, while the coach adapter returns the text as it came. The remaining tests pin the schema's
 * shape and the error texts shown to users.
 */
#include "LanguageModel/LanguageModelError.h"
#include "LanguageModel/LocalMeetingCoachModel.h"
#include "LanguageModel/LocalMeetingSummaryModel.h"
#include "LanguageModel/MeetingSummaryDraftSchema.h"
#include "MeetingCoach/MeetingCoachError.h"
#include "MeetingSummary/MeetingSummaryBudget.h"
#include "MeetingSummary/MeetingSummaryError.h"
#include "RunBlocking.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

using namespace vrell;

namespace {

// A language model that answers from a script: each call runs `reply`,
// which returns the text or throws.
class FakeLanguageModelBackend final : public LanguageModelBackend {
public:
    LanguageModelReadiness readiness() const override { return state; }

    QCoro::Task<QString> complete(LanguageModelCall call, CancellationToken token) override
    {
        // Recorded before the reply runs, so a call whose reply throws is still counted.
        calls.append(call);
        co_return reply(token);
    }

    // Read on every readiness() call, so a test can change it after the adapter has been built.
    LanguageModelReadiness state = LanguageModelReadiness::ready;
    // Left unset in tests where the backend must not be reached. Calling an empty std::function
    // throws std::bad_function_call, so a stray call would not pass unnoticed.
    std::function<QString(const CancellationToken &)> reply;
    QList<LanguageModelCall> calls;
};

// The action item leaves out owner and due on purpose, to show that both are optional. The
// literals join into a single line of JSON.
const QString draftJson = QStringLiteral(
    R"({"title":"Launch","overview":"Agreed.","language":"en","titleSegmentIDs":["s1"],"overviewSegmentIDs":["s1"],)"
    R"("decisions":[],"actionItems":[{"task":"Write","sourceSegmentIDs":["s2"]}],"openQuestions":[],"reversed":[]})");

MeetingSummaryModelRequest request()
{
    return {QStringLiteral("instructions"), QStringLiteral("prompt"), MeetingSummaryModelRequest::Part{0, 1}, 850,
            std::nullopt};
}

// Returns a copy of the caught error so that it can be compared by value. Another exception type
// passes straight through and fails the test.
template <typename Error> Error thrown(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Error &error) {
        return error;
    }
    // Stands outside the try block, so it can't be caught by the handler above even if Error were
    // one of its base classes.
    throw std::logic_error("no error of the expected type");
}

MeetingSummaryError summaryError(LocalMeetingSummaryModel &model, const MeetingSummaryModelRequest &request)
{
    return thrown<MeetingSummaryError>([&] { runBlocking(model.generate(request, {})); });
}

} // namespace

TEST(LanguageModelSummaryAdapterTest, GeneratesOneDraftUnderTheSchema)
{
    FakeLanguageModelBackend backend;
    backend.reply = [](const CancellationToken &) { return draftJson; };
    LocalMeetingSummaryModel model(backend);
    EXPECT_EQ(model.availability(), MeetingSummaryAvailability::available());

    const MeetingSummaryDraft draft = runBlocking(model.generate(request(), {}));
    EXPECT_EQ(draft.title, QStringLiteral("Launch"));
    ASSERT_EQ(draft.actionItems.size(), 1);
    // A key missing from an action item becomes an empty optional and does not make the draft
    // invalid.
    EXPECT_EQ(draft.actionItems[0].owner, std::nullopt);
    EXPECT_EQ(draft.actionItems[0].due, std::nullopt);

    ASSERT_EQ(backend.calls.size(), 1);
    const LanguageModelCall &call = backend.calls[0];
    // The adapter adds to the caller's instructions: their text, a blank line, then the schema at
    // the very end. The same schema also travels in its own field, checked below.
    EXPECT_TRUE(call.instructions.startsWith(QStringLiteral("instructions\n\n")));
    EXPECT_TRUE(call.instructions.endsWith(QString::fromUtf8(MeetingSummaryDraftSchema::json())));
    EXPECT_EQ(call.prompt, QStringLiteral("prompt"));
    EXPECT_EQ(call.maximumResponseTokens, 850);
    EXPECT_EQ(call.schema, MeetingSummaryDraftSchema::json());
    // Without a choice the helper keeps its own counts.
    EXPECT_EQ(call.threads, 0);
    EXPECT_EQ(call.replyThreads, 0);
    EXPECT_TRUE(call.spin);

    // A choice names both teams, chosen as each request is sent.
    LocalMeetingSummaryModel chosen(backend, []() -> QCoro::Task<SummaryTeam> { co_return SummaryTeam{5, 2, false}; });
    runBlocking(chosen.generate(request(), {}));
    // Both models share this backend, so the second model's call is at index 1. The values 5, 2
    // and false land in threads, replyThreads and spin.
    ASSERT_EQ(backend.calls.size(), 2);
    EXPECT_EQ(backend.calls[1].threads, 5);
    EXPECT_EQ(backend.calls[1].replyThreads, 2);
    EXPECT_FALSE(backend.calls[1].spin);
}

TEST(LanguageModelSummaryAdapterTest, AvailabilityFollowsTheModel)
{
    FakeLanguageModelBackend backend;
    LocalMeetingSummaryModel model(backend);
    // Changed after the model was built: availability is asked of the backend each time, not
    // stored at construction.
    backend.state = LanguageModelReadiness::preparing;
    EXPECT_EQ(model.availability(),
              MeetingSummaryAvailability::unavailable(QStringLiteral(
                  "Apple Intelligence is still preparing its local model. Try summarizing later; transcript and "
                  "export still work.")));
    backend.state = LanguageModelReadiness::unavailable;
    EXPECT_EQ(model.availability(),
              MeetingSummaryAvailability::unavailable(
                  QStringLiteral("Apple Intelligence is currently unavailable; transcript and export still work.")));
}

TEST(LanguageModelSummaryAdapterTest, UnavailableModelIsNeverCalled)
{
    FakeLanguageModelBackend backend;
    LocalMeetingSummaryModel model(backend);
    for (const auto state : {LanguageModelReadiness::preparing, LanguageModelReadiness::unavailable}) {
        // The error must carry the same text as availability(), so the user reads one explanation
        // whichever way the state is noticed. The text differs between the two states, which is
        // why it is fetched inside the loop.
        backend.state = state;
        EXPECT_EQ(summaryError(model, request()),
                  MeetingSummaryError::unavailable(*model.availability().unavailableMessage));
    }
    EXPECT_TRUE(backend.calls.isEmpty());
}

TEST(LanguageModelSummaryAdapterTest, UnsupportedLanguageIsRefusedBeforeTheModel)
{
    FakeLanguageModelBackend backend;
    backend.reply = [](const CancellationToken &) { return draftJson; };
    LocalMeetingSummaryModel model(backend);
    MeetingSummaryModelRequest klingon = request();
    // The language code for Klingon, which is well formed but not supported. The backend is ready
    // and would return a good draft, so the refusal can only come from the language check.
    klingon.language = QStringLiteral("tlh");
    EXPECT_EQ(summaryError(model, klingon),
              MeetingSummaryError::unavailable(QStringLiteral(
                  "Apple Intelligence does not support this summary language; transcript and export still work.")));
    EXPECT_TRUE(backend.calls.isEmpty());

    MeetingSummaryModelRequest german = request();
    // Odd letter case and a region suffix must not matter: "DE-at" is accepted as German.
    german.language = QStringLiteral("DE-at");
    EXPECT_NO_THROW(runBlocking(model.generate(german, {})));
}

TEST(LanguageModelSummaryAdapterTest, ModelErrorsMapToSummaryErrors)
{
    using Kind = LanguageModelError::Kind;
    // Overflow keeps its own kind, since its text tells the user that the meeting is too detailed.
    // A failed call and an invalid reply end up the same. The last two are both unavailable but
    // differ in wording, so they are compared by message too.
    const std::vector<std::pair<Kind, MeetingSummaryError>> cases{
        {Kind::contextOverflow, MeetingSummaryError(MeetingSummaryError::Kind::inputTooLarge)},
        {Kind::failed, MeetingSummaryError(MeetingSummaryError::Kind::failed)},
        {Kind::invalidReply, MeetingSummaryError(MeetingSummaryError::Kind::failed)},
        {Kind::modelUnreadable,
         MeetingSummaryError::unavailable(QStringLiteral(
             "Apple Intelligence's local model is unavailable. Try later; transcript and export still work."))},
        {Kind::helperUnavailable,
         MeetingSummaryError::unavailable(
             QStringLiteral("Apple Intelligence is currently unavailable; transcript and export still work."))},
    };
    for (const auto &[kind, expected] : cases) {
        FakeLanguageModelBackend backend;
        // The kind is captured by value, as the reply runs later, inside generate().
        backend.reply = [kind](const CancellationToken &) -> QString { throw LanguageModelError(kind, {}); };
        LocalMeetingSummaryModel model(backend);
        EXPECT_EQ(summaryError(model, request()), expected) << int(kind);
    }
    EXPECT_EQ(MeetingSummaryError(MeetingSummaryError::Kind::inputTooLarge).message(),
              QStringLiteral("This meeting has more detail than the local summary can safely combine. Your "
                             "transcript and existing notes are unchanged."));
}

TEST(LanguageModelSummaryAdapterTest, RepliesOutsideTheDraftFail)
{
    // Four ways to miss the draft: a required key is absent, the text is not JSON, the JSON is cut
    // off, and the JSON is valid but an array. Cutting at 40 characters stops right after the
    // quote that opens the third key.
    const QStringList replies{
        QString(draftJson).replace(QStringLiteral(R"("title":"Launch",)"), QString()),
        QStringLiteral("not json"),
        QString(draftJson).left(40),
        QStringLiteral("[]"),
    };
    for (const QString &text : replies) {
        FakeLanguageModelBackend backend;
        backend.reply = [text](const CancellationToken &) { return text; };
        LocalMeetingSummaryModel model(backend);
        EXPECT_EQ(summaryError(model, request()), MeetingSummaryError(MeetingSummaryError::Kind::failed))
            << text.toStdString();
    }
}

TEST(LanguageModelSummaryAdapterTest, CancellationBeatsEverything)
{
    // Each reply cancels while the call is running, then fails, overflows, returns a good draft or
    // returns garbage. Without a check after the call, these would come out as failed,
    // inputTooLarge, a normal result and failed. The backend gets its token by value, so copies
    // have to share their cancelled state for the adapter to notice.
    const std::vector<std::function<QString(const CancellationToken &)>> replies{
        [](const CancellationToken &token) -> QString {
            token.cancel();
            throw LanguageModelError(LanguageModelError::Kind::failed, {});
        },
        [](const CancellationToken &token) -> QString {
            token.cancel();
            throw LanguageModelError(LanguageModelError::Kind::contextOverflow, {});
        },
        [](const CancellationToken &token) -> QString {
            token.cancel();
            return draftJson;
        },
        [](const CancellationToken &token) -> QString {
            token.cancel();
            return QStringLiteral("garbage");
        },
    };
    for (const auto &reply : replies) {
        FakeLanguageModelBackend backend;
        backend.reply = reply;
        LocalMeetingSummaryModel model(backend);
        EXPECT_THROW(runBlocking(model.generate(request(), {})), CancelledError);
    }

    FakeLanguageModelBackend backend;
    // Two reasons to refuse at once: the model is unavailable and the token is already cancelled.
    // Cancellation has to be looked at first, or the user would see an unavailable message for
    // work they stopped.
    backend.state = LanguageModelReadiness::unavailable;
    LocalMeetingSummaryModel model(backend);
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(runBlocking(model.generate(request(), cancelled)), CancelledError);
    EXPECT_TRUE(backend.calls.isEmpty());
}

TEST(LanguageModelSummaryAdapterTest, SchemaDescribesEveryPropertyWithoutCountsRangesOrPatterns)
{
    const QJsonObject schema = QJsonDocument::fromJson(MeetingSummaryDraftSchema::json()).object();
    // The nine keys are the same ones that the sample draft at the top fills in, and all of them
    // are required. A new property has to be added to both lists.
    EXPECT_EQ(schema.value(QStringLiteral("properties")).toObject().keys().size(), 9);
    EXPECT_EQ(schema.value(QStringLiteral("required")).toArray().size(), 9);
    // Property order is the generation order.
    const QByteArray json = MeetingSummaryDraftSchema::json();
    // Compared in the raw bytes because QJsonObject sorts its keys and would lose the written
    // order. The closing quote and colon keep "title" from matching "titleSegmentIDs".
    EXPECT_LT(json.indexOf("\"title\":"), json.indexOf("\"overview\":"));
    EXPECT_LT(json.indexOf("\"openQuestions\":"), json.indexOf("\"reversed\":"));

    // A bound in the grammar would cap how much evidence a merge can keep.
    const QStringList constraints{QStringLiteral("maxItems"),  QStringLiteral("minItems"), QStringLiteral("maxLength"),
                                  QStringLiteral("minLength"), QStringLiteral("pattern"),  QStringLiteral("maximum"),
                                  QStringLiteral("minimum"),   QStringLiteral("enum")};
    // A std::function, not a plain lambda, because it calls itself for nested nodes. It captures
    // by reference and is used only within this test.
    std::function<void(const QJsonObject &, const QString &)> check = [&](const QJsonObject &node,
                                                                          const QString &path) {
        for (const QString &constraint : constraints)
            EXPECT_FALSE(node.contains(constraint)) << qPrintable(path) << " has " << qPrintable(constraint);
        const QJsonObject properties = node.value(QStringLiteral("properties")).toObject();
        for (auto property = properties.begin(); property != properties.end(); ++property) {
            const QJsonObject described = property.value().toObject();
            // Only named properties need a description. The root and the items of an array are
            // checked for bounds but not for this.
            EXPECT_FALSE(described.value(QStringLiteral("description")).toString().isEmpty())
                << qPrintable(path + u'.' + property.key());
            check(described, path + u'.' + property.key());
        }
        // Goes into array elements too, so a task inside an action item is reported as
        // draft.actionItems[].task.
        if (node.contains(QStringLiteral("items")))
            check(node.value(QStringLiteral("items")).toObject(), path + QStringLiteral("[]"));
    };
    check(schema, QStringLiteral("draft"));
}

TEST(LanguageModelCoachAdapterTest, SuggestsTheReplyUnchanged)
{
    FakeLanguageModelBackend backend;
    // Blank text is still a successful reply here. The adapter neither trims it nor treats it as
    // an error.
    backend.reply = [](const CancellationToken &) { return QStringLiteral("  \n"); };
    LocalMeetingCoachModel model(backend);
    EXPECT_EQ(model.availabilityMessage(), std::nullopt);
    const MeetingCoachRequest coachRequest{QStringLiteral("be brief"), QStringLiteral("{}"), 192};
    EXPECT_EQ(runBlocking(model.suggest(coachRequest, {})), QStringLiteral("  \n"));
    ASSERT_EQ(backend.calls.size(), 1);
    EXPECT_EQ(backend.calls[0].instructions, QStringLiteral("be brief"));
    EXPECT_EQ(backend.calls[0].prompt, QStringLiteral("{}"));
    EXPECT_EQ(backend.calls[0].maximumResponseTokens, 192);
    // Unlike the summary, the coach asks for free text: no schema is sent, and the instructions
    // above arrive with nothing added.
    EXPECT_TRUE(backend.calls[0].schema.isEmpty());
}

TEST(LanguageModelCoachAdapterTest, AvailabilityAndErrors)
{
    FakeLanguageModelBackend backend;
    LocalMeetingCoachModel model(backend);
    const MeetingCoachRequest coachRequest{QStringLiteral("i"), QStringLiteral("p"), 192};

    backend.state = LanguageModelReadiness::preparing;
    const QString preparing = QStringLiteral(
        "Apple Intelligence is preparing its local model. Try the coach later; meeting notes still work.");
    EXPECT_EQ(model.availabilityMessage(), preparing);
    // As with summaries, the error repeats the availability text, and the backend is not called.
    EXPECT_EQ(thrown<MeetingCoachError>([&] { runBlocking(model.suggest(coachRequest, {})); }),
              MeetingCoachError::unavailable(preparing));
    backend.state = LanguageModelReadiness::unavailable;
    EXPECT_EQ(model.availabilityMessage(),
              QStringLiteral("Apple Intelligence is unavailable. Meeting notes still work."));
    EXPECT_TRUE(backend.calls.isEmpty());

    backend.state = LanguageModelReadiness::ready;
    // The coach does not tell these three apart. Even an overflow, which has its own kind for
    // summaries, becomes a plain failure.
    for (const auto kind : {LanguageModelError::Kind::contextOverflow, LanguageModelError::Kind::failed,
                            LanguageModelError::Kind::modelUnreadable}) {
        backend.reply = [kind](const CancellationToken &) -> QString { throw LanguageModelError(kind, {}); };
        EXPECT_EQ(thrown<MeetingCoachError>([&] { runBlocking(model.suggest(coachRequest, {})); }),
                  MeetingCoachError(MeetingCoachError::Kind::failed));
    }

    // The reply succeeds, but the token was cancelled while it ran, so the late text must be
    // thrown away.
    backend.reply = [](const CancellationToken &token) -> QString {
        token.cancel();
        return QStringLiteral("late");
    };
    EXPECT_THROW(runBlocking(model.suggest(coachRequest, {})), CancelledError);
    CancellationToken cancelled;
    cancelled.cancel();
    // Earlier cases have already added calls, so the check is that the count stays the same, not
    // that it is zero. The backend is ready and has a reply, so only the token can stop this call.
    const qsizetype before = backend.calls.size();
    EXPECT_THROW(runBlocking(model.suggest(coachRequest, cancelled)), CancelledError);
    EXPECT_EQ(backend.calls.size(), before);
}

TEST(LanguageModelCoachAdapterTest, ErrorTextsAndEquality)
{
    using Kind = MeetingCoachError::Kind;
    // These texts are shown to users and compared in full, so any change of wording has to be made
    // here as well.
    EXPECT_EQ(MeetingCoachError(Kind::invalidGuidance).message(),
              QStringLiteral("Check the guidance limits and give every topic and reference a title and content."));
    EXPECT_EQ(MeetingCoachError(Kind::storage).message(),
              QStringLiteral("Coach guidance could not be read or saved safely. Existing files have been kept."));
    EXPECT_EQ(MeetingCoachError(Kind::emptyTranscript).message(),
              QStringLiteral("Waiting for speech to appear in the transcript."));
    EXPECT_EQ(
        MeetingCoachError(Kind::failed).message(),
        QStringLiteral("The local coach could not finish. Your recording continues. Choose Start coach to try again."));
    EXPECT_EQ(
        MeetingCoachError(Kind::timedOut).message(),
        QStringLiteral("The local coach took too long. Your recording continues. Choose Start coach to try again."));
    EXPECT_EQ(MeetingCoachError(Kind::invalidResponse).message(),
              QStringLiteral("The local coach did not return a usable suggestion. Your recording continues."));
    // Equality covers the message as well as the kind: two unavailable errors with different texts
    // are not equal. The comparisons with unavailable(...) in the tests above depend on this, as
    // they would otherwise accept any wording.
    EXPECT_EQ(MeetingCoachError::unavailable(QStringLiteral("a")), MeetingCoachError::unavailable(QStringLiteral("a")));
    EXPECT_FALSE(MeetingCoachError::unavailable(QStringLiteral("a"))
                 == MeetingCoachError::unavailable(QStringLiteral("b")));
    EXPECT_FALSE(MeetingCoachError::unavailable(QStringLiteral("a")) == MeetingCoachError(Kind::failed));
}
