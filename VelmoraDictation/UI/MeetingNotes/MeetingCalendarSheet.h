#pragma once

#include "MeetingSheet.h"
#include "Meetings/MeetingModels.h"

#include <QList>
#include <optional>

class QListWidget;
class QPushButton;
class QStackedLayout;

namespace vrell {

class MeetingNotesCoordinating;

// The chooser of a calendar event to link: the events near the meeting's
// start, loaded as the view's "calendar" operation, the current link
// preselected. Linking goes through the coordinator and closes the sheet.
class MeetingCalendarSheet final : public MeetingSheet {
    Q_OBJECT

public:
    MeetingCalendarSheet(MeetingDetailView &view, MeetingNotesCoordinating &coordinator);

    // Starts loading the candidates, replacing the view's running operation.
    void loadCandidates();

    const QList<CalendarEventSnapshot> &events() const { return m_events; }
    const std::optional<QString> &selection() const { return m_selection; }
    void select(const QString &eventID);
    // The text of the body while it shows a message, else empty.
    QString bodyMessage() const;
    QListWidget *list() const { return m_list; }
    QPushButton *linkButton() const { return m_link; }
    QPushButton *cancelButton() const { return m_cancel; }

    // "Mar 4, 9:30 AM" in the user's locale.
    static QString startText(double startDate);

private:
    void showCandidates(const QList<CalendarEventSnapshot> &events, const std::optional<QString> &linkedID);
    void refresh();
    void link();

    MeetingNotesCoordinating &m_coordinator;
    QList<CalendarEventSnapshot> m_events;
    std::optional<QString> m_selection;
    QStackedLayout *m_body;
    QWidget *m_message = nullptr;
    QString m_messageText;
    QListWidget *m_list;
    QPushButton *m_cancel;
    QPushButton *m_link;
};

} // namespace vrell
