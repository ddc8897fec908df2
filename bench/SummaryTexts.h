#pragma once

#include "MeetingSummary/MeetingSummaryLanguageModel.h"
#include "Meetings/MeetingModels.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace vrell::bench {

// What a summary of the generated meeting sends the model and what a
// faithful model answers: every request of the application's summarizer, made
// by its own chunker and prompts, each with its stand-in draft as JSON (what
// a reply writes), from a run of the summarizer over the stand-in drafts
// alone.
struct SummaryTexts {
    // The instructions with the draft's schema, as every request's session
    // gets them.
    QString sessionInstructions;
    // Each part's extraction prompt and draft, in order.
    QStringList partPrompts;
    QList<QByteArray> partDrafts;
    // Each merge's prompt and draft in the order the run sends them: the
    // first level's, then the next.
    QStringList mergePrompts;
    QList<QByteArray> mergeDrafts;

    // All of it, for a generated vocabulary to learn from.
    QByteArray all() const;
};

// The texts of the generated meeting of `minutes` (an hour: two speakers,
// about 9,000 words). Throws what the summarizer throws should it refuse a
// stand-in draft.
SummaryTexts summaryTexts(int minutes = 60);

// The application's summarizer, with its budget, over the generated meeting
// of `minutes` through `model`: its notes. Throws what the run throws.
MeetingNotes summarizeGeneratedMeeting(std::shared_ptr<MeetingSummaryLanguageModel> model, int minutes);

} // namespace vrell::bench
