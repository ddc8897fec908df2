/*
 * Declares the card for a running meeting, which is built once and then updated through
 * `refresh()`. Two static functions turn the state into the instruction and the coach control, and
 * the getters expose the widgets that show the results. The widgets belong to the card's Qt object
 * tree, so callers must not delete them.
 */
#pragma once

#include "IndicatorCard.h"

class QBoxLayout;

namespace vrell {

class LevelMeter;
class VelmoraIcon;

// The live meeting card: clock and Stop, the "You" and "Mac audio" meters,
// how dictation meets the meeting, the coach control and the coach's last
// message.
class IndicatorMeetingCard final : public IndicatorCard {
    Q_OBJECT

public:
    enum class CoachControl { none, unavailable, startButton };

    IndicatorMeetingCard(IndicatorModel &model, const DisplayAccessibilityOptions &options, int contentWidth,
                         QWidget *parent = nullptr);

    void refresh() override;

    static QString dictationInstruction(const IndicatorState &state);
    // `hasStartCoach` tells whether a start action is set, which the state itself does not hold.
    static CoachControl coachControl(const IndicatorState &state, bool hasStartCoach);

    QLabel *clock() const { return m_clock; }
    QWidget *microphoneItem() const { return m_microphoneItem; }
    QWidget *systemAudioItem() const { return m_systemItem; }
    LevelMeter *microphoneMeter() const { return m_microphoneMeter; }
    QLabel *instructionLabel() const { return m_instruction; }
    QLabel *unavailableNote() const { return m_unavailable; }
    QPushButton *startCoachButton() const { return m_startCoach; }
    QLabel *coachNote() const { return m_coachNote; }
    // True while the instruction and the coach control are laid out side by side, as
    // `arrangeLine()` last decided.
    bool linesShareARow() const;

private:
    QWidget *meterItem(const QString &label, const QString &accessibleName, LevelMeter *&meter);
    void arrangeLine();

    QLabel *m_clock;
    QWidget *m_microphoneItem;
    QWidget *m_systemItem;
    LevelMeter *m_microphoneMeter = nullptr;
    LevelMeter *m_systemMeter = nullptr;
    QBoxLayout *m_line;
    VelmoraIcon *m_keyboardIcon;
    VelmoraIcon *m_pausedIcon;
    QLabel *m_instruction;
    // At most one of the note and the button is shown at a time.
    QLabel *m_unavailable;
    QPushButton *m_startCoach;
    QLabel *m_coachNote;
};

} // namespace vrell
