#pragma once

#include "MeetingCoachBubbleState.h"

#include <QObject>
#include <functional>
#include <optional>

namespace vrell {

// Which card the indicator shows. The order matters: the first three are the
// dictation group, the rest the meeting group.
enum class IndicatorMode {
    recording,
    transcribing,
    hint,
    meetingConsent,
    meetingSetup,
    meetingStarting,
    meeting,
    meetingFinishing,
    meetingError,
};

bool isMeetingMode(IndicatorMode mode);
// What a screen reader says when the panel presents the mode; none for the
// dictation modes.
std::optional<QString> announcement(IndicatorMode mode);

// Everything the cards display.
struct IndicatorState {
    IndicatorMode mode = IndicatorMode::recording;
    float level = 0;
    std::optional<QString> hint;
    std::optional<QString> message;
    float systemLevel = 0;
    double elapsed = 0;
    bool isLocked = false;
    bool stillListening = false;
    std::optional<QString> companionLabel;
    bool needsModel = false;
    bool acceptanceBlocked = false;
    bool micPaused = false;
    bool microphoneOnly = false;
    bool copiedConsent = false;
    std::optional<double> progress;
    std::optional<MeetingCoachBubbleState> coachBubble;
    std::optional<QString> coachUnavailableMessage;
    std::optional<QString> coachStoppedMessage;

    friend bool operator==(const IndicatorState &, const IndicatorState &) = default;
};

// What the cards' buttons call. Plain values: setting one notifies no one.
struct IndicatorActions {
    using Action = std::function<void()>;
    Action onStop;
    Action onAccept;
    Action onDecline;
    Action onCopy;
    Action onPrepare;
    Action onDismiss;
    Action onStartCoach;
    Action onStopCoach;
};

// The observable state of one recording indicator: every assignment of a
// state field emits `changed()`.
class IndicatorModel final : public QObject {
    Q_OBJECT

public:
    using Mode = IndicatorMode;
    using ActionField = IndicatorActions::Action IndicatorActions::*;

    explicit IndicatorModel(QObject *parent = nullptr);

    const IndicatorState &state() const { return m_state; }
    Mode mode() const { return m_state.mode; }

    template <typename T, typename V> void set(T IndicatorState::*field, V &&value)
    {
        m_state.*field = std::forward<V>(value);
        emit changed();
    }

    // Calls the action as it is set at this moment; an unset one does nothing.
    void trigger(ActionField action) const;

    IndicatorActions actions;

signals:
    void changed();

private:
    IndicatorState m_state;
};

} // namespace vrell
