#pragma once

#include "MeetingCoachGuidanceSheet.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vrell {

class FirstFittingStack;
class LiveMeetingCoach;

// The live coach's strip in a live meeting's detail pane: whether the coach
// can run or runs, its latest suggestion with the sources behind it, and the
// buttons that start and stop it and open its guidance. Everything shown is
// read from the coach, redrawn whenever it changes.
class MeetingCoachView final : public QWidget {
    Q_OBJECT

public:
    enum class BodyForm { unavailable, running, idle };

    MeetingCoachView(LiveMeetingCoach &coach, std::function<void()> start, std::function<void()> stop,
                     MeetingCoachGuidanceSheet::FileChooser chooser = {}, QWidget *parent = nullptr);

    void refresh();
    void showGuidance();

    BodyForm bodyForm() const { return m_form; }
    // The controls of the arrangement shown now (side by side or stacked).
    QLabel *liveLabel() const;
    QPushButton *guidanceButton() const;
    QPushButton *startButton() const;
    QPushButton *stopButton() const;
    FirstFittingStack *header() const { return m_header; }
    QLabel *unavailableText() const { return m_unavailable; }
    QLabel *suggestionText() const { return m_suggestion; }
    QProgressBar *generatingIndicator() const { return m_generating; }
    QLabel *statusText() const { return m_status; }
    QLabel *sourcesText() const { return m_sources; }
    QLabel *idleText() const { return m_idle; }
    MeetingCoachGuidanceSheet *guidanceSheet() const { return m_sheet; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Controls {
        QLabel *live = nullptr;
        QPushButton *guidance = nullptr;
        QPushButton *start = nullptr;
        QPushButton *stop = nullptr;
    };

    QWidget *buildArrangement(bool row, Controls &controls);
    QWidget *buildBody();
    int shownArrangement() const;

    LiveMeetingCoach &m_coach;
    std::function<void()> m_start;
    std::function<void()> m_stop;
    MeetingCoachGuidanceSheet::FileChooser m_chooser;
    BodyForm m_form = BodyForm::idle;

    FirstFittingStack *m_header = nullptr;
    Controls m_controls[2];
    QLabel *m_unavailable = nullptr;
    QWidget *m_running = nullptr;
    QLabel *m_suggestion = nullptr;
    QProgressBar *m_generating = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_sources = nullptr;
    QLabel *m_idle = nullptr;
    QPointer<MeetingCoachGuidanceSheet> m_sheet;
};

} // namespace vrell
