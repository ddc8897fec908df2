#pragma once

#include "LanguageModelBackend.h"
#include "MeetingSummary/MeetingSummaryLanguageModel.h"
#include "SummaryThreads.h"

#include <functional>

namespace vrell {

// The summary model seam on the on-device language model: one structured
// generation per request, under the draft schema, in a fresh session.
class LocalMeetingSummaryModel : public MeetingSummaryLanguageModel {
public:
    // Chooses the threads a request computes with, as it is sent.
    using ThreadChoice = std::function<QCoro::Task<SummaryTeam>()>;

    // `threads`, awaited before each request, gives the threads its prompt
    // and its reply compute with; none leaves the helper's own count.
    explicit LocalMeetingSummaryModel(LanguageModelBackend &backend, ThreadChoice threads = {});

    MeetingSummaryAvailability availability() const override;
    bool supportsLanguage(const QString &languageCode) const override;
    // llama.cpp runs the model in the helper process.
    QString engine() const override;
    QCoro::Task<MeetingSummaryDraft> generate(MeetingSummaryModelRequest request, CancellationToken token) override;

    // The instructions the model runs with: the request's, then the schema.
    static QString sessionInstructions(const QString &instructions);

private:
    LanguageModelBackend &m_backend;
    ThreadChoice m_threads;
};

} // namespace vrell
