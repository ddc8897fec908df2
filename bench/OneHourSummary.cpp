#include "OneHourSummary.h"

#include "BenchLanguageModels.h"
#include "LanguageModel/LanguageModelBackend.h"
#include "LanguageModel/LanguageModelHelperClient.h"
#include "LanguageModel/LocalMeetingSummaryModel.h"
#include "LanguageModel/SummaryThreads.h"
#include "MeetingSummary/LocalMeetingSummarizer.h"
#include "MeetingSummary/MeetingSummaryChunker.h"
#include "MeetingSummary/MeetingSummaryError.h"
#include "MeetingSummary/MeetingSummaryPrompt.h"
#include "RunBlocking.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace vrell::bench {

namespace {

// The first evidence alias a prompt shows.
QString firstEvidence(const QString &prompt)
{
    static const QRegularExpression alias(QStringLiteral("\\bs[0-9]+\\b"));
    return alias.match(prompt).captured();
}

// About the size of a real part's draft: merges then carry two of them.
MeetingSummaryDraft typicalDraft(const QString &evidence)
{
    MeetingSummaryDraft draft;
    draft.title = QStringLiteral("Launch planning");
    draft.overview = QStringLiteral("The team reviewed the launch plan, moved the review to Thursday and asked "
                                    "design for the final budget numbers. ")
                         .repeated(12);
    draft.language = QStringLiteral("en");
    draft.titleSegmentIDs = {evidence};
    draft.overviewSegmentIDs = {evidence};
    return draft;
}

// The helper behind the adapter, keeping each reply's figures.
class CountingHelper final : public LanguageModelBackend {
public:
    CountingHelper(const QString &modelPath, int replyTokens, TimedSummary &figures)
        : m_client(options(modelPath))
        , m_replyTokens(replyTokens)
        , m_figures(figures)
    {
    }

    LanguageModelReadiness readiness() const override { return LanguageModelReadiness::ready; }

    QCoro::Task<QString> complete(LanguageModelCall call, CancellationToken token) override
    {
        if (m_figures.requests == 0)
            m_figures.firstThreads = call.threads;
        m_figures.lastThreads = call.threads;
        // Random weights would write on to the budget's cap; a trained model
        // ends a typical draft here.
        call.maximumResponseTokens = std::min(call.maximumResponseTokens, qint64(m_replyTokens));
        QElapsedTimer timer;
        timer.start();
        auto generating = m_client.generate(std::move(call), token);
        const LanguageModelReply reply = co_await std::move(generating);
        m_figures.requestSeconds += double(timer.nsecsElapsed()) / 1e9;
        m_figures.promptSeconds += reply.promptSeconds;
        m_figures.generationSeconds += reply.generationSeconds;
        m_figures.evaluatedAtThreads.emplace_back(reply.promptTokens - reply.reusedPromptTokens, m_figures.lastThreads);
        ++m_figures.requests;
        m_figures.promptTokens += reply.promptTokens;
        m_figures.reusedPromptTokens += reply.reusedPromptTokens;
        m_figures.generatedTokens += reply.generatedTokens;
        m_figures.batchedTokens += reply.batchedTokens;
        m_figures.guessedTokens += reply.guessedTokens;
        std::printf("    request %d at %d threads: %d prompt tokens (%d reused) in %.1f s, %d generated in %.1f s\n",
                    m_figures.requests, m_figures.lastThreads, reply.promptTokens, reply.reusedPromptTokens,
                    reply.promptSeconds, reply.generatedTokens, reply.generationSeconds);
        std::fflush(stdout);
        co_return reply.text;
    }

private:
    static LanguageModelHelperClient::Options options(const QString &modelPath)
    {
        LanguageModelHelperClient::Options options = helperOptions(modelPath);
        options.replyTimeout = std::chrono::hours(1);
        return options;
    }

    LanguageModelHelperClient m_client;
    int m_replyTokens;
    TimedSummary &m_figures;
};

// Generates through the real adapter, then answers with a stand-in draft:
// random weights cite no evidence the summarizer would accept.
class StandInDrafts final : public MeetingSummaryLanguageModel {
public:
    explicit StandInDrafts(MeetingSummaryLanguageModel &model)
        : m_model(model)
    {
    }

    MeetingSummaryAvailability availability() const override { return m_model.availability(); }
    bool supportsLanguage(const QString &code) const override { return m_model.supportsLanguage(code); }
    QString engine() const override { return m_model.engine(); }

    QCoro::Task<MeetingSummaryDraft> generate(MeetingSummaryModelRequest request, CancellationToken token) override
    {
        const QString evidence = firstEvidence(request.prompt);
        try {
            auto generating = m_model.generate(std::move(request), token);
            (void)co_await std::move(generating);
        } catch (const MeetingSummaryError &) {
            // A reply cut at the token cap does not decode; its time is spent.
        }
        co_return typicalDraft(evidence);
    }

private:
    MeetingSummaryLanguageModel &m_model;
};

const QMap<QString, QString> &roster()
{
    static const QMap<QString, QString> names{{QStringLiteral("you"), QStringLiteral("You")},
                                              {QStringLiteral("others"), QStringLiteral("Sam")}};
    return names;
}

const QString &language()
{
    static const QString code = QStringLiteral("en");
    return code;
}

// A meeting of two speakers: a five-second segment each turn, about 12.5
// words a segment, 9,000 words an hour.
QList<MeetingSegment> transcriptOf(int minutes)
{
    const QStringList sentences{
        QStringLiteral("We should move the launch review to Thursday so design can finish the screens."),
        QStringLiteral("I can send the final budget numbers to finance before the end of the week."),
        QStringLiteral("The beta feedback says onboarding is too long and the first screen confuses people."),
        QStringLiteral("Let's cut the tutorial to three steps and test it with five customers next week."),
        QStringLiteral("Who owns the pricing page? I think marketing wanted to rewrite the comparison table."),
        QStringLiteral("Sam will ask legal about the data retention wording before we publish anything."),
    };
    QList<MeetingSegment> segments;
    for (int index = 0; index < minutes * 12; ++index) {
        MeetingSegment segment;
        segment.id = QUuid::createUuid();
        segment.track = index % 2 == 0 ? MeetingTrack::you : MeetingTrack::others;
        segment.speakerID = index % 2 == 0 ? QStringLiteral("you") : QStringLiteral("others");
        segment.start = index * 5.0;
        segment.end = segment.start + 4.8;
        segment.text = sentences[index % sentences.size()];
        segments.append(segment);
    }
    return segments;
}

} // namespace

QByteArray SummaryTexts::all() const
{
    return (sessionInstructions + u'\n' + partPrompts.join(u'\n') + u'\n' + mergePrompts.join(u'\n') + u'\n').toUtf8()
        + draft;
}

SummaryTexts summaryTexts(int minutes)
{
    const QList<MeetingSegment> segments = transcriptOf(minutes);
    QHash<QUuid, QString> aliases;
    for (qsizetype position = 0; position < segments.size(); ++position)
        aliases.insert(segments[position].id, QStringLiteral("s%1").arg(position + 1));
    const QString header = MeetingSummaryPrompt::header(roster(), language());
    SummaryTexts texts;
    texts.sessionInstructions = LocalMeetingSummaryModel::sessionInstructions(MeetingSummaryPrompt::instructions());
    for (const MeetingSummaryChunk &chunk :
         MeetingSummaryChunker::chunks(segments, roster(), aliases, language(), MeetingSummaryBudget()))
        texts.partPrompts.append(MeetingSummaryPrompt::extraction(chunk.lines, header));
    // The alias a stand-in for part `index` cites.
    const auto evidence = [&texts](qsizetype index) {
        return index < texts.partPrompts.size() ? firstEvidence(texts.partPrompts[index])
                                                : QStringLiteral("s%1").arg(index + 1);
    };
    for (qsizetype merge = 0; merge < 2; ++merge)
        texts.mergePrompts.append(MeetingSummaryPrompt::merge(
            {typicalDraft(evidence(2 * merge)), typicalDraft(evidence(2 * merge + 1))}, header));
    texts.draft = typicalDraft(QStringLiteral("s1")).encoded();
    return texts;
}

TimedSummary timeOneHourSummary(const QString &modelPath, int minutes, int replyTokens)
{
    TimedSummary figures;
    CountingHelper helper(modelPath, replyTokens, figures);
    // The application's own choice of threads, with no engine of ours at work.
    LocalMeetingSummaryModel adapter(helper, [] { return SummaryThreads::choose(0); });
    const LocalMeetingSummarizer summarizer(std::make_shared<StandInDrafts>(adapter), MeetingSummaryBudget());
    const MeetingSummaryContext context{QStringLiteral("account"), QUuid::createUuid(), QUuid::createUuid(),
                                        []() -> QCoro::Task<bool> { co_return true; }};
    QElapsedTimer timer;
    timer.start();
    try {
        (void)runBlocking(
            summarizer.notes(transcriptOf(minutes), roster(), language(), context, {}, CancellationToken()));
    } catch (const std::exception &error) {
        figures.failure = QString::fromUtf8(error.what());
    }
    figures.wallSeconds = double(timer.nsecsElapsed()) / 1e9;
    return figures;
}

} // namespace vrell::bench
