/*
 * Lets the user pick one of the events offered for a meeting and links it. loadCandidates()
 * requests the events, showCandidates() fills the list from the answer, and refresh() decides
 * between list and message and whether Link is enabled. The choice is held as an event id in
 * m_selection, which both refresh() and link() look up in m_events. Changes in the view or the
 * coordinator lead back to refresh().
 */
#include "MeetingCalendarSheet.h"

#include "MeetingCalendarRow.h"
#include "MeetingDetailView.h"
#include "MeetingNotesCoordinating.h"
#include "MeetingViewParts.h"
#include "ReferenceDate.h"
#include "Support/DateText.h"
#include "UI/Brand/VelmoraBrand.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace vrell {
namespace {

// loadCandidates() starts its request under this kind and refresh() recognises the running request
// by it, so both must use the same value for the loading message to appear.
const QString calendarKind = QStringLiteral("calendar");

QWidget *eventRow(const CalendarEventSnapshot &event)
{
    using namespace MeetingViewParts;
    auto *row = new QWidget;
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(4, 7, 4, 7);
    column->setSpacing(5);
    QLabel *title = plainLabel(MeetingCalendarRow::eventTitle(event), VelmoraBrand::systemFont(14, QFont::Medium));
    limitLines(*title, 3);
    title->setToolTip(plainToolTip(event.title));
    column->addWidget(title);
    const QFont caption = VelmoraBrand::font(VelmoraBrand::TextStyle::caption2);
    column->addWidget(secondaryLabel(MeetingCalendarSheet::startText(event.startDate), caption));
    if (!event.attendees.isEmpty())
        column->addWidget(secondaryLabel(MeetingCalendarRow::attendeeCount(event.attendees.size()), caption));
    return row;
}

} // namespace

MeetingCalendarSheet::MeetingCalendarSheet(MeetingDetailView &view, MeetingNotesCoordinating &coordinator)
    : MeetingSheet(view)
    , m_coordinator(coordinator)
{
    setWindowTitle(QStringLiteral("Choose a calendar event"));
    setFixedSize(480, 420);
    addHeader(QStringLiteral("Choose a calendar event"),
              QStringLiteral("Link a nearby event for its title and attendee names. Vrell never edits your calendar."));
    column().addWidget(MeetingViewParts::divider());
    auto *body = new QWidget;
    // Only one page is seen at a time: the list, or the message widget that refresh() adds when
    // there is something to say instead.
    m_body = new QStackedLayout(body);
    m_list = new QListWidget;
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_body->addWidget(m_list);
    column().addWidget(body, 1);
    column().addWidget(MeetingViewParts::divider());
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_link = prominentButton(QStringLiteral("Link event"));
    connect(m_link, &QPushButton::clicked, this, &MeetingCalendarSheet::link);
    addFooter(m_cancel, m_link);
    cancelsOperationWhenClosed();

    // When the list has no current item, the previous m_selection is kept and only the button
    // state is worked out again.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *current) {
        if (current)
            m_selection = current->data(Qt::UserRole).toString();
        refresh();
    });
    connect(&m_view, &MeetingDetailView::changed, this, &MeetingCalendarSheet::refresh);
    connect(&m_coordinator, &MeetingNotesCoordinating::changed, this, &MeetingCalendarSheet::refresh);
    refresh();
}

QString MeetingCalendarSheet::startText(double startDate)
{
    return DateText::monthDayAndTime(ReferenceDate::fromSecondsSinceReference(startDate), QLocale());
}

void MeetingCalendarSheet::loadCandidates()
{
    const MeetingRecord record = m_view.record();
    // The linked id is captured by value, so the preselection follows the link as it was when
    // loading began.
    const std::optional<QString> linkedID = record.calendarLink ? std::optional<QString>(record.calendarLink->id)
                                                                : std::nullopt;
    // The request captures the coordinator and the meeting's id but not the sheet, so it uses none
    // of the sheet's members; only the handler of the answer does.
    MeetingNotesCoordinating *coordinator = &m_coordinator;
    ask<QList<CalendarEventSnapshot>>(
        calendarKind,
        [coordinator, meetingID = record.id](CancellationToken token) {
            return coordinator->calendarCandidates(meetingID, token);
        },
        [this, linkedID](const QList<CalendarEventSnapshot> &events) { showCandidates(events, linkedID); });
}

void MeetingCalendarSheet::showCandidates(const QList<CalendarEventSnapshot> &events,
                                          const std::optional<QString> &linkedID)
{
    m_events = events;
    // The old choice is dropped, and the linked id is taken over only if it is among the new
    // events. With "b" linked, the events a, b select b, while a, c leave nothing selected and
    // Link disabled.
    m_selection.reset();
    if (linkedID) {
        for (const CalendarEventSnapshot &event : m_events) {
            if (event.id == *linkedID) {
                m_selection = event.id;
                break;
            }
        }
    }
    // Clearing and refilling the list changes its current item. Blocking its signals keeps the
    // handler from overwriting m_selection meanwhile; the refresh() at the end makes up for the
    // calls left out.
    const QSignalBlocker quiet(m_list);
    m_list->clear();
    for (const CalendarEventSnapshot &event : m_events) {
        auto *item = new QListWidgetItem(m_list);
        item->setData(Qt::UserRole, event.id);
        QWidget *row = eventRow(event);
        // A list item does not take its size from the widget set on it, so without this hint the
        // rows would not get the height of their labels.
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
        if (m_selection == event.id)
            m_list->setCurrentItem(item);
    }
    refresh();
}

void MeetingCalendarSheet::select(const QString &eventID)
{
    // Setting the current row lets the currentItemChanged handler update m_selection and the
    // button. An id that is not in the list changes nothing.
    for (int index = 0; index < m_list->count(); ++index) {
        if (m_list->item(index)->data(Qt::UserRole).toString() == eventID)
            m_list->setCurrentRow(index);
    }
}

QString MeetingCalendarSheet::bodyMessage() const
{
    // The message widget stays in the layout after refresh() has switched back to the list, so its
    // existence alone does not mean that it is shown.
    return m_message && m_body->currentWidget() == m_message ? m_messageText : QString();
}

void MeetingCalendarSheet::refresh()
{
    std::optional<QString> message;
    bool loading = false;
    // A running load comes first, so its message covers even a list still filled from an earlier
    // load. Otherwise a message appears only when there are no events, and the coordinator's
    // status takes precedence over the standard text.
    if (m_view.operationKind() == calendarKind) {
        message = QStringLiteral("Finding nearby events\u2026");
        loading = true;
    } else if (m_events.isEmpty()) {
        message = m_coordinator.statusMessage().value_or(
            QStringLiteral("No nearby events were found. You can keep this meeting without a calendar link."));
    }
    if (message) {
        // The widget is rebuilt only if there is none, its text differs or the list is in front,
        // so repeated changed signals with the same message leave it untouched.
        if (!m_message || m_messageText != *message || m_body->currentWidget() != m_message) {
            if (m_message) {
                m_body->removeWidget(m_message);
                m_message->deleteLater();
            }
            m_messageText = *message;
            m_message = MeetingDetailView::sheetMessage(m_messageText, loading);
            m_body->addWidget(m_message);
            m_body->setCurrentWidget(m_message);
        }
    } else {
        m_body->setCurrentWidget(m_list);
    }
    // An empty m_selection compares unequal to every id, so no choice gives false here without a
    // separate check.
    const bool selected = std::any_of(m_events.cbegin(), m_events.cend(),
                                      [this](const CalendarEventSnapshot &event) { return m_selection == event.id; });
    m_link->setEnabled(!m_view.hasOperation() && selected);
}

void MeetingCalendarSheet::link()
{
    const auto chosen = std::find_if(m_events.cbegin(), m_events.cend(),
                                     [this](const CalendarEventSnapshot &event) { return m_selection == event.id; });
    // Repeats the conditions under which refresh() enables the button, so chosen is never
    // dereferenced at the end of the list.
    if (chosen == m_events.cend() || m_view.hasOperation())
        return;
    m_coordinator.linkCalendar(m_view.record().id, *chosen);
    accept();
}

} // namespace vrell
