/*
 * Collects the prompts and answers of one summary run by putting a recording model in the place of
 * a real one. summaryTexts() hands that model a reference to its own local result, and
 * summarizeGeneratedMeeting() blocks until the run ends, so the lists are filled before they are
 * returned. The same run function takes other models too, which then record nothing here.
 */
#include "SummaryTexts.h"

#include "GeneratedMeeting.h"
#include "LanguageModel/LanguageModelLanguages.h"
#include "LanguageModel/LocalMeetingSummaryModel.h"
#include "MeetingSummary/LocalMeetingSummarizer.h"
#include "MeetingSummary/MeetingSummaryPrompt.h"
#include "RunBlocking.h"
#include "StandInDraft.h"

#include <QUuid>
#include <memory>
#include <utility>
#include <variant>

namespace vrell::bench {

namespace {

// Answers every request at once with its stand-in draft, keeping both.
class RecordingStandIn final : public MeetingSummaryLanguageModel {
public:
    explicit RecordingStandIn(SummaryTexts &texts)
        : m_texts(texts)
    {
    }

    MeetingSummaryAvailability availability() const override { return MeetingSummaryAvailability::available(); }
    bool supportsLanguage(const QString &code) const override { return LanguageModelLanguages::supports(code); }
    QString engine() const override { return QStringLiteral("stand-in drafts"); }

    QCoro::Task<MeetingSummaryDraft> generate(MeetingSummaryModelRequest request, CancellationToken) override
    {
        // Made before either list grows: if this throws for an unknown prompt, no prompt is left
        // without its draft, and equal indexes keep matching.
        MeetingSummaryDraft draft = StandInDraft::answering(request);
        // Any stage other than a Part is filed as a merge.
        const bool part = std::holds_alternative<MeetingSummaryModelRequest::Part>(request.stage);
        (part ? m_texts.partPrompts : m_texts.mergePrompts).append(request.prompt);
        (part ? m_texts.partDrafts : m_texts.mergeDrafts).append(draft.encoded());
        co_return draft;
    }

private:
    SummaryTexts &m_texts;
};

} // namespace

QByteArray SummaryTexts::all() const
{
    // An empty list still adds its newline, so a run without merges leaves a blank line here.
    QByteArray text = (sessionInstructions + u'\n' + partPrompts.join(u'\n') + u'\n' + mergePrompts.join(u'\n') + u'\n')
                          .toUtf8();
    for (const QList<QByteArray> *drafts : {&partDrafts, &mergeDrafts}) {
        for (const QByteArray &draft : *drafts)
            text += draft + '\n';
    }
    return text;
}

SummaryTexts summaryTexts(int minutes)
{
    SummaryTexts texts;
    texts.sessionInstructions = LocalMeetingSummaryModel::sessionInstructions(MeetingSummaryPrompt::instructions());
    (void)summarizeGeneratedMeeting(std::make_shared<RecordingStandIn>(texts), minutes);
    return texts;
}

MeetingNotes summarizeGeneratedMeeting(std::shared_ptr<MeetingSummaryLanguageModel> model, int minutes)
{
    const LocalMeetingSummarizer summarizer(std::move(model), MeetingSummaryBudget());
    const MeetingSummaryContext context{QStringLiteral("account"), QUuid::createUuid(), QUuid::createUuid(),
                                        []() -> QCoro::Task<bool> { co_return true; }};
    // Blocking within this one expression keeps the temporary arguments alive until the task ends,
    // even where notes() takes them by reference.
    return runBlocking(summarizer.notes(GeneratedMeeting::transcript(minutes), GeneratedMeeting::roster(),
                                        GeneratedMeeting::language(), context, {}, CancellationToken()));
}

} // namespace vrell::bench
