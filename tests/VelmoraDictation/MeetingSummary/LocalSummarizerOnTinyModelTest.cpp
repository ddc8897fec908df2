/*
 * Runs the whole local summarizer, from transcript to notes, against a tiny generated model served
 * by the real helper program. Such a model writes little of use, so the test accepts either notes
 * or a summary error and checks the layer beneath. A recording wrapper sits between the summarizer
 * and the real adapter, and keeps each draft and each failure that passes through. The drafts must
 * exist and the failures must be none, whichever way the run ends.
 */
#include "LanguageModel/HelperLanguageModel.h"
#include "LanguageModel/LanguageModelHelperClient.h"
#include "LanguageModel/LocalMeetingSummaryModel.h"
#include "MeetingSummary/LocalMeetingSummarizer.h"
#include "MeetingSummary/MeetingSummaryError.h"
#include "RunBlocking.h"
#include "TinyLanguageModel.h"

#include <gtest/gtest.h>

using namespace vrell;

namespace {

// Passes every call on to the real adapter and keeps what came back.
class RecordingSummaryModel final : public MeetingSummaryLanguageModel {
public:
    // Only a reference is kept, so the wrapped model has to outlive this object.
    explicit RecordingSummaryModel(MeetingSummaryLanguageModel &model)
        : m_model(model)
    {
    }

    MeetingSummaryAvailability availability() const override { return m_model.availability(); }
    bool supportsLanguage(const QString &code) const override { return m_model.supportsLanguage(code); }
    QString engine() const override { return m_model.engine(); }

    QCoro::Task<MeetingSummaryDraft> generate(MeetingSummaryModelRequest request, CancellationToken token) override
    {
        try {
            auto generating = m_model.generate(std::move(request), token);
            MeetingSummaryDraft draft = co_await std::move(generating);
            drafts.append(draft);
            co_return draft;
        } catch (const std::exception &error) {
            // The failure is noted and thrown on unchanged, so the summarizer reacts as it would
            // without the wrapper.
            failures.append(QString::fromUtf8(error.what()));
            throw;
        }
    }

    QList<MeetingSummaryDraft> drafts;
    QStringList failures;

private:
    MeetingSummaryLanguageModel &m_model;
};

// The number is also the length in seconds: segment 2 starting at 3 ends at 5.
MeetingSegment segment(int number, const QString &speaker, double start, const QString &text)
{
    MeetingSegment segment;
    segment.id = QUuid::createUuid();
    segment.speakerID = speaker;
    segment.track = speaker == QStringLiteral("you") ? MeetingTrack::you : MeetingTrack::others;
    segment.start = start;
    segment.end = start + number;
    segment.text = text;
    return segment;
}

} // namespace

TEST(LocalSummarizerOnTinyModelTest, RunEndsWithNotesOrASummaryErrorAndEveryDraftDecodes)
{
    // The client, backend, adapter and wrapper are each built on the one before, so this order
    // also makes them go away in reverse.
    vrell::testing::TinyLanguageModel tiny(QStringLiteral(VRELL_LANGUAGE_MODEL_GENERATOR));
    ASSERT_TRUE(tiny.generated);
    LanguageModelHelperClient client(
        vrell::testing::tinyHelperOptions(tiny.modelPath(), QStringLiteral(VRELL_LANGUAGE_MODEL_HELPER)));
    HelperLanguageModel backend(tiny.cache(), client);
    LocalMeetingSummaryModel adapter(backend);
    auto model = std::make_shared<RecordingSummaryModel>(adapter);
    // Room for the tiny model's rambling to close its JSON.
    MeetingSummaryBudget budget;
    budget.maximumResponseTokens = 3000;
    const LocalMeetingSummarizer summarizer(model, budget);

    const QList<MeetingSegment> transcript{
        segment(1, QStringLiteral("you"), 0, QStringLiteral("Let's agree to launch on Monday.")),
        segment(2, QStringLiteral("others"), 3, QStringLiteral("Agreed. I'll send the report by Friday.")),
    };
    const MeetingSummaryContext context{QStringLiteral("account"), QUuid::createUuid(), QUuid::createUuid(),
                                        []() -> QCoro::Task<bool> { co_return true; }};
    try {
        const MeetingNotes notes = runBlocking(summarizer.notes(
            transcript, {{QStringLiteral("you"), QStringLiteral("You")}}, std::nullopt, context, {}, {}));
        EXPECT_EQ(notes.engine, adapter.engine());
        ASSERT_TRUE(notes.provenance);
        // Both transcript lines have to be named as sources.
        EXPECT_EQ(notes.provenance->sourceSegmentIDs.size(), 2);
    } catch (const MeetingSummaryError &error) {
        // A refusal of the model's poor content is an accepted end. An exception of another type
        // is not caught here and fails the test.
        SUCCEED() << error.message().toStdString();
    }
    // This is what tells the two kinds of error apart. Rejecting a draft that was decoded is fine,
    // but a call to the model that threw is not, even when the run ended in a summary error.
    EXPECT_TRUE(model->failures.isEmpty()) << model->failures.join(u'\n').toStdString();
    EXPECT_FALSE(model->drafts.isEmpty());
}
