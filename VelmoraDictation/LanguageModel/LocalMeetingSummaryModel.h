#pragma once

#include "LanguageModelBackend.h"
#include "MeetingSummary/MeetingSummaryLanguageModel.h"

namespace vrell {

// The summary model seam on the on-device language model: one structured
// generation per request, under the draft schema, in a fresh session.
class LocalMeetingSummaryModel : public MeetingSummaryLanguageModel {
public:
    explicit LocalMeetingSummaryModel(LanguageModelBackend &backend);

    MeetingSummaryAvailability availability() const override;
    QCoro::Task<MeetingSummaryDraft> generate(MeetingSummaryModelRequest request, CancellationToken token) override;

    // The instructions the model runs with: the request's, then the schema.
    static QString sessionInstructions(const QString &instructions);

private:
    LanguageModelBackend &m_backend;
};

} // namespace vrell
