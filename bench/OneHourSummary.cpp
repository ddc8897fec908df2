/*
 * Times a summary of a generated meeting by wrapping the real summary adapter on both sides.
 * StandInDrafts sits above it: it works out the draft for each request, has the adapter generate a
 * reply capped at that draft's length and returns its own draft. CountingHelper sits below and
 * adds up each reply's figures as calls pass to the helper client. Both run under
 * timeOneHourSummary, whose TimedSummary the helper fills through a reference, so a run that fails
 * midway still returns the figures gathered until then.
 */
#include "OneHourSummary.h"

#include "BenchLanguageModels.h"
#include "LanguageModel/LanguageModelBackend.h"
#include "LanguageModel/LanguageModelHelperClient.h"
#include "LanguageModel/LocalMeetingSummaryModel.h"
#include "LanguageModel/SummaryThreads.h"
#include "MeetingSummary/MeetingSummaryError.h"
#include "StandInDraft.h"
#include "SummaryTexts.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace vrell::bench {

namespace {

// The helper behind the adapter, keeping each reply's figures.
class CountingHelper final : public LanguageModelBackend {
public:
    CountingHelper(const QString &modelPath, TimedSummary &figures)
        : m_client(options(modelPath))
        , m_figures(figures)
    {
    }

    LanguageModelReadiness readiness() const override { return LanguageModelReadiness::ready; }

    QCoro::Task<QString> complete(LanguageModelCall call, CancellationToken token) override
    {
        // The count goes up only after a reply arrives, so a first request that throws leaves it
        // at 0 and the next one sets firstThreads again.
        if (m_figures.requests == 0)
            m_figures.firstThreads = call.threads;
        m_figures.lastThreads = call.threads;
        QElapsedTimer timer;
        timer.start();
        auto generating = m_client.generate(std::move(call), token);
        const LanguageModelReply reply = co_await std::move(generating);
        m_figures.requestSeconds += double(timer.nsecsElapsed()) / 1e9;
        m_figures.promptSeconds += reply.promptSeconds;
        m_figures.generationSeconds += reply.generationSeconds;
        // Reused tokens are not evaluated again, so a prompt of 3000 tokens with 2200 reused at 4
        // threads is stored as (800, 4).
        m_figures.evaluatedAtThreads.emplace_back(reply.promptTokens - reply.reusedPromptTokens, m_figures.lastThreads);
        m_figures.replies.emplace_back(reply.generatedTokens, reply.generationSeconds);
        ++m_figures.requests;
        m_figures.promptTokens += reply.promptTokens;
        m_figures.reusedPromptTokens += reply.reusedPromptTokens;
        m_figures.generatedTokens += reply.generatedTokens;
        m_figures.batchedTokens += reply.batchedTokens;
        m_figures.guessedTokens += reply.guessedTokens;
        std::printf("    request %d at %d threads: %d prompt tokens (%d reused) in %.1f s, %d generated in %.1f s\n",
                    m_figures.requests, m_figures.lastThreads, reply.promptTokens, reply.reusedPromptTokens,
                    reply.promptSeconds, reply.generatedTokens, reply.generationSeconds);
        // Shows progress as it happens, even when the output is piped and stdout would otherwise
        // hold lines back.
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
    TimedSummary &m_figures;
};

// Generates through the real adapter a reply as long as the stand-in
// draft, then answers with that draft: random weights cite no evidence the
// summarizer would accept.
class StandInDrafts final : public MeetingSummaryLanguageModel {
public:
    StandInDrafts(MeetingSummaryLanguageModel &model, const QHash<QByteArray, int> &draftTokens)
        : m_model(model)
        , m_draftTokens(draftTokens)
    {
    }

    MeetingSummaryAvailability availability() const override { return m_model.availability(); }
    bool supportsLanguage(const QString &code) const override { return m_model.supportsLanguage(code); }
    QString engine() const override { return m_model.engine(); }

    QCoro::Task<MeetingSummaryDraft> generate(MeetingSummaryModelRequest request, CancellationToken token) override
    {
        // Built before the request is moved away, and outside the try, so a prompt it refuses ends
        // this call with an exception.
        MeetingSummaryDraft draft = StandInDraft::answering(request);
        const auto tokens = m_draftTokens.constFind(draft.encoded());
        if (tokens == m_draftTokens.constEnd())
            throw std::logic_error("a stand-in draft whose tokens were not counted");
        // Random weights would write on to the budget's cap; a trained model
        // ends the draft here.
        request.maximumResponseTokens = std::min(request.maximumResponseTokens, qint64(*tokens));
        // Only MeetingSummaryError is swallowed; another exception leaves this method, and no
        // draft is returned.
        try {
            auto generating = m_model.generate(std::move(request), token);
            (void)co_await std::move(generating);
        } catch (const MeetingSummaryError &) {
            // A reply cut short does not decode; its time is spent.
        }
        co_return draft;
    }

private:
    MeetingSummaryLanguageModel &m_model;
    const QHash<QByteArray, int> &m_draftTokens;
};

} // namespace

TimedSummary timeOneHourSummary(const QString &modelPath, int minutes, const QHash<QByteArray, int> &draftTokens)
{
    // Declared first and so destroyed last: the helper keeps a reference to it, and the adapter is
    // given the helper.
    TimedSummary figures;
    CountingHelper helper(modelPath, figures);
    // The application's own choice of threads, with no engine of ours at work.
    LocalMeetingSummaryModel adapter(helper, [] { return SummaryThreads::choose(0); });
    QElapsedTimer timer;
    timer.start();
    try {
        (void)summarizeGeneratedMeeting(std::make_shared<StandInDrafts>(adapter, draftTokens), minutes);
    } catch (const std::exception &error) {
        figures.failure = QString::fromUtf8(error.what());
    }
    // Set on both paths, so a failed run has its time too; constructing the helper and the adapter
    // is not in it.
    figures.wallSeconds = double(timer.nsecsElapsed()) / 1e9;
    return figures;
}

} // namespace vrell::bench
