#pragma once

#include "Platform/DisplayAccessibility.h"
#include "UI/Indicator/MeetingCoachBubbleState.h"

#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vrell {

// The live coach's latest suggestion above the recording indicator: a
// passive view of one state with a button that stops the coach.
class MeetingCoachBubble final : public QWidget {
    Q_OBJECT

public:
    MeetingCoachBubble(const MeetingCoachBubbleState &state, std::function<void()> stop,
                       const DisplayAccessibilityOptions &options, QWidget *parent = nullptr);

    // The suggestion, else the message, else a waiting text.
    static QString mainText(const MeetingCoachBubbleState &state);
    // Lines the main text may take.
    static int mainTextLineLimit(const MeetingCoachBubbleState &state);
    // "Context: A · B", or nothing without titles.
    static QString contextLine(const QStringList &sourceTitles);

    QLabel *textLabel() const { return m_text; }
    QLabel *contextLabel() const { return m_context; }
    QProgressBar *progress() const { return m_progress; }
    QPushButton *stopButton() const { return m_stop; }

private:
    QLabel *m_text;
    QLabel *m_context = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_stop;
};

} // namespace vrell
