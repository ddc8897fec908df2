#pragma once

#include "Meetings/MeetingCoordinatorPhase.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace vrell {

// What the page shows while the account has no meetings at all: a welcome
// and the next step (set up, prepare the model, or start a meeting).
class MeetingWelcomePanel final : public QWidget {
    Q_OBJECT

public:
    explicit MeetingWelcomePanel(QWidget *parent = nullptr);

    void refresh(bool meetingNotesEnabled, bool modelReady, MeetingCoordinatorPhase phase);

    QPushButton *setUpButton() const { return m_setUp; }
    QPushButton *prepareButton() const { return m_prepare; }
    QLabel *prepareCaption() const { return m_prepareCaption; }
    QPushButton *startButton() const { return m_start; }
    QPushButton *microphoneOnlyButton() const { return m_microphoneOnly; }

signals:
    void setUpRequested();
    void prepareRequested();
    void startRequested(bool microphoneOnly);

private:
    QPushButton *m_setUp;
    QPushButton *m_prepare;
    QLabel *m_prepareCaption;
    QPushButton *m_start;
    QPushButton *m_microphoneOnly;
};

} // namespace vrell
