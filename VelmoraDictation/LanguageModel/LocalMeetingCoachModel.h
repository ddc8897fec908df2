#pragma once

#include "LanguageModelBackend.h"
#include "MeetingCoach/MeetingCoachLanguageModel.h"

namespace vrell {

// The coach's model seam on the on-device language model: one plain-text
// reply per request, in a fresh session.
class LocalMeetingCoachModel : public MeetingCoachLanguageModel {
public:
    explicit LocalMeetingCoachModel(LanguageModelBackend &backend);

    std::optional<QString> availabilityMessage() const override;
    QCoro::Task<QString> suggest(MeetingCoachRequest request, CancellationToken token) override;

private:
    LanguageModelBackend &m_backend;
};

} // namespace vrell
