#pragma once

namespace vrell {

// How far a summary run has come; the caller turns it into a progress text.
struct MeetingSummaryProgress {
    // In the order a run passes through them.
    enum class Stage { preparing, part, merge, checking, finished };

    Stage stage = Stage::preparing;
    // Steps of the stage done.
    int completed = 0;
    // Steps of the stage.
    int total = 0;

    friend bool operator==(const MeetingSummaryProgress &, const MeetingSummaryProgress &) = default;
};

} // namespace vrell
