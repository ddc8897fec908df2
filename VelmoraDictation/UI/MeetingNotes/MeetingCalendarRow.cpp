/*
 * Shows a meeting's calendar link and offers the controls to set, change or clear it. The
 * constructor lays out both the Choose button and the Change menu once, and refresh() then shows
 * one of the two, depending on whether the record has a link. Choosing and changing go to the
 * view's loadCalendar(), while clearing goes straight to the coordinator. The row keeps no copy of
 * the link: it reads the view's record again each time the view emits changed.
 */
#include "MeetingCalendarRow.h"

#include "MeetingDetailView.h"
#include "MeetingNotesCoordinating.h"
#include "MeetingViewParts.h"
#include "UI/Brand/VelmoraBrand.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vrell {

MeetingCalendarRow::MeetingCalendarRow(MeetingDetailView &view, MeetingNotesCoordinating &coordinator, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
    , m_coordinator(coordinator)
{
    using namespace MeetingViewParts;
    const QFont small = VelmoraBrand::systemFont(12, QFont::Normal);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    QLabel *caption = secondaryLabel(QStringLiteral("Calendar"), small);
    caption->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(caption);
    m_event = plainLabel(QString(), VelmoraBrand::systemFont(12, QFont::Medium));
    // The ignored width hint keeps a long event title from widening the row; the stretch of 1
    // gives the label whatever the caption and the button leave.
    m_event->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_event, 1);

    m_choose = linkButton(QStringLiteral("Choose\u2026"));
    m_choose->setFont(small);
    m_choose->setAccessibleName(QStringLiteral("Choose calendar event"));
    connect(m_choose, &QPushButton::clicked, &m_view, &MeetingDetailView::loadCalendar);
    row->addWidget(m_choose);

    auto *menu = new QMenu(this);
    m_changeEvent = menu->addAction(QStringLiteral("Change event\u2026"));
    connect(m_changeEvent, &QAction::triggered, &m_view, &MeetingDetailView::loadCalendar);
    m_clear = menu->addAction(QStringLiteral("Clear link"));
    // The record's id is read when the action fires, so the link cleared belongs to the record the
    // view holds at that moment, not the one it held when the row was built.
    connect(m_clear, &QAction::triggered, this,
            [this] { m_coordinator.linkCalendar(m_view.record().id, std::nullopt); });
    m_change = menuButton(QStringLiteral("Change\u2026"), menu, small);
    m_change->setAccessibleName(QStringLiteral("Change calendar event"));
    row->addWidget(m_change);
    column->addLayout(row);

    m_attendees = secondaryLabel(QString(), VelmoraBrand::font(VelmoraBrand::TextStyle::caption2));
    column->addWidget(m_attendees);

    connect(&m_view, &MeetingDetailView::changed, this, &MeetingCalendarRow::refresh);
    // The labels start out empty and neither control is hidden yet, so this first call is needed
    // to put the row in a valid state.
    refresh();
}

QString MeetingCalendarRow::eventTitle(const CalendarEventSnapshot &event)
{
    return event.title.isEmpty() ? QStringLiteral("Untitled event") : event.title;
}

QString MeetingCalendarRow::attendeeCount(qsizetype count)
{
    return count == 1 ? QStringLiteral("%1 attendee").arg(count) : QStringLiteral("%1 attendees").arg(count);
}

void MeetingCalendarRow::refresh()
{
    const std::optional<CalendarEventSnapshot> &link = m_view.record().calendarLink;
    const bool busy = m_view.hasOperation();
    if (link) {
        m_event->setText(eventTitle(*link));
        // The tooltip is made from the event's own title, without the "Untitled event" substitute.
        m_event->setToolTip(MeetingViewParts::plainToolTip(link->title));
    } else {
        m_event->setText(QStringLiteral("No event linked"));
        m_event->setToolTip(QStringLiteral("Link an event for its title and attendee suggestions"));
    }
    m_choose->setVisible(!link);
    m_choose->setEnabled(!busy);
    m_change->setVisible(link.has_value());
    m_change->setEnabled(!busy);
    const qsizetype attendees = link ? link->attendees.size() : 0;
    m_attendees->setVisible(attendees > 0);
    // With no attendees the label is hidden, so its text "0 attendees" is set but not seen.
    m_attendees->setText(attendeeCount(attendees));
}

} // namespace vrell
