#pragma once

#include "MeetingSummary/MeetingSummaryDraft.h"
#include "MeetingSummary/MeetingSummaryModelRequest.h"

#include <QString>

namespace vrell::bench {

// The draft a faithful model returns for a request of a summary of the
// generated meeting, where random weights write none the summarizer could
// accept. A part's holds what its transcript lines say: each decision, each
// commitment with its owner and due wording, the open question and the plan
// a decision replaced, and an overview of one sentence for each statement,
// every entry citing the statement's first line in the part (the meeting
// says the same few things over and over; a draft citing every repetition
// would outgrow the draft's bound within a few merges). A merge's carries
// both drafts it is shown forward, each entry once, with the evidence of
// both. Throws std::invalid_argument for a prompt the generated meeting did
// not make.
namespace StandInDraft {

MeetingSummaryDraft forPart(const QString &prompt);
MeetingSummaryDraft forMerge(const QString &prompt);
MeetingSummaryDraft answering(const MeetingSummaryModelRequest &request);

} // namespace StandInDraft

} // namespace vrell::bench
