#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace vrell {

// What the coach suggestion bubble above the live meeting card shows.
struct MeetingCoachBubbleState {
    std::optional<QString> suggestion;
    std::optional<QString> message;
    bool isGenerating = false;
    QStringList sourceTitles;

    friend bool operator==(const MeetingCoachBubbleState &, const MeetingCoachBubbleState &) = default;
};

// Builds the bubble view for a state; `stop` is what its stop button calls.
// The coach views provide it; without one no bubble is drawn.
using MeetingCoachBubbleFactory =
    std::function<QWidget *(const MeetingCoachBubbleState &state, std::function<void()> stop)>;

} // namespace vrell
