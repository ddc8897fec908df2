#pragma once

#include "MeetingCoachGuidanceSheet.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace vrell {

class LiveMeetingCoach;

// The "Local AI coach" section of the meeting preferences: the counts of
// the saved guidance, whether the coach can run, and "Edit…", which opens
// the guidance sheet.
class MeetingCoachSettingsSection final : public QWidget {
    Q_OBJECT

public:
    explicit MeetingCoachSettingsSection(LiveMeetingCoach &coach, MeetingCoachGuidanceSheet::FileChooser chooser = {},
                                         QWidget *parent = nullptr);

    void refresh();
    void showGuidance();

    QLabel *countsText() const { return m_counts; }
    QPushButton *editButton() const { return m_edit; }
    QLabel *footer() const { return m_footer; }
    MeetingCoachGuidanceSheet *guidanceSheet() const { return m_sheet; }

private:
    LiveMeetingCoach &m_coach;
    MeetingCoachGuidanceSheet::FileChooser m_chooser;
    QLabel *m_counts = nullptr;
    QPushButton *m_edit = nullptr;
    QLabel *m_footer = nullptr;
    QPointer<MeetingCoachGuidanceSheet> m_sheet;
};

} // namespace vrell
