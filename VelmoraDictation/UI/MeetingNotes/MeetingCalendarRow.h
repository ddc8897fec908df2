#pragma once

#include "Meetings/MeetingModels.h"

#include <QWidget>

class QAction;
class QLabel;
class QPushButton;
class QToolButton;

namespace vrell {

class MeetingDetailView;
class MeetingNotesCoordinating;

// The calendar row at the top of the summary: the linked event (or that
// there is none), its attendee count, and the controls to choose, change or
// clear the link. It follows the view's record and running operation.
class MeetingCalendarRow final : public QWidget {
    Q_OBJECT

public:
    MeetingCalendarRow(MeetingDetailView &view, MeetingNotesCoordinating &coordinator, QWidget *parent = nullptr);

    // The event's title, or "Untitled event" when it has none.
    static QString eventTitle(const CalendarEventSnapshot &event);
    // "<n> attendee" or "<n> attendees".
    static QString attendeeCount(qsizetype count);

    QLabel *eventLabel() const { return m_event; }
    QLabel *attendeesLabel() const { return m_attendees; }
    QPushButton *chooseButton() const { return m_choose; }
    QToolButton *changeButton() const { return m_change; }
    QAction *changeEventAction() const { return m_changeEvent; }
    QAction *clearLinkAction() const { return m_clear; }

private:
    void refresh();

    MeetingDetailView &m_view;
    MeetingNotesCoordinating &m_coordinator;
    QLabel *m_event;
    QLabel *m_attendees;
    QPushButton *m_choose;
    QToolButton *m_change;
    QAction *m_changeEvent;
    QAction *m_clear;
};

} // namespace vrell
