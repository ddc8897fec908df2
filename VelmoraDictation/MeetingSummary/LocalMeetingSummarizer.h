#pragma once

#include "MeetingSummarizer.h"
#include "MeetingSummaryBudget.h"
#include "MeetingSummaryLanguageModel.h"

#include <memory>

namespace vrell {

// Writes meeting notes with a local language model, never sending the whole
// transcript at once: the transcript is cut into chunks, each chunk becomes a
// draft, drafts are merged pairwise level by level, and every draft must cite
// only evidence it was shown and keep the evidence of every decision, action
// and reversed plan it merged. Action-item owners are then grounded in the
// transcript. A value: copies share the model and may run side by side; a
// run needs nothing of the summarizer once it has started.
class LocalMeetingSummarizer final : public MeetingSummarizer {
public:
    // The language of the usable segments in transcript order, or none.
    using LanguageDetector = std::function<std::optional<QString>(const QList<MeetingSegment> &)>;

    LocalMeetingSummarizer(std::shared_ptr<MeetingSummaryLanguageModel> model, MeetingSummaryBudget budget,
                           LanguageDetector detectLanguage = &LocalMeetingSummarizer::transcriptLanguage);

    QCoro::Task<MeetingNotes> notes(QList<MeetingSegment> transcript, QMap<QString, QString> roster,
                                    std::optional<QString> language, MeetingSummaryContext context,
                                    ProgressReport progress, CancellationToken token) const override;

    // The language a sample of at most 80 segments (250 characters of each)
    // is written in, when the recognizer is at least even-odds sure of it.
    static std::optional<QString> transcriptLanguage(const QList<MeetingSegment> &segments);

    // Written into the provenance of every result.
    static inline const QString promptVersion = QStringLiteral("vrell-meetings-1");

private:
    std::shared_ptr<MeetingSummaryLanguageModel> m_model;
    MeetingSummaryBudget m_budget;
    LanguageDetector m_detectLanguage;
};

} // namespace vrell
