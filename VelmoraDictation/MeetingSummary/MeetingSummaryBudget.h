#pragma once

namespace vrell {

// The bounds of one summary run. The defaults are the values the meeting
// notes coordinator runs with: 192 parts need 383 requests and 8 merge levels.
struct MeetingSummaryBudget {
    // Instructions and prompt of one request together, in UTF-8 bytes.
    int maximumRequestBytes = 6000;
    // One returned draft written as JSON, in UTF-8 bytes.
    int maximumDraftBytes = 2300;
    // Every request's cap on generated tokens.
    int maximumResponseTokens = 850;
    // Transcript parts of one summary.
    int maximumChunks = 192;
    // Model requests of one summary: n parts take 2n - 1.
    int maximumModelCalls = 384;
    // Depth of the pairwise merge tree.
    int maximumMergeLevels = 8;

    // False when no run could ever stay within these bounds; such a budget
    // ends a run as an oversized input. The room left for transcript lines is
    // the chunker's to check.
    bool isRunnable() const;
    // Whether a transcript cut into `parts` parts fits the part, request and
    // merge-depth bounds.
    bool admitsParts(int parts) const;
    // The halvings, rounding up, that bring `parts` down to one.
    static int mergeLevels(int parts);

    friend bool operator==(const MeetingSummaryBudget &, const MeetingSummaryBudget &) = default;
};

} // namespace vrell
