#pragma once

#include "CancellationToken.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <optional>
#include <stdexcept>

namespace vrell {

// One invitee of an event as the calendar keeps it.
struct CalendarStoreAttendee {
    // The invitee's calendar address as written ("mailto:ada@example.com").
    QString address;
    std::optional<QString> name;
    bool isCurrentUser = false;

    friend bool operator==(const CalendarStoreAttendee &, const CalendarStoreAttendee &) = default;
};

// One occurrence of an event; a recurring event gives one per occurrence.
// Dates are seconds since 2001-01-01 00:00:00 UTC.
struct CalendarStoreEvent {
    QString calendarID;
    QString eventID;
    std::optional<QString> title;
    double start = 0;
    double end = 0;
    bool cancelled = false;
    QList<CalendarStoreAttendee> attendees;
    std::optional<QString> location;
    std::optional<QString> url;

    friend bool operator==(const CalendarStoreEvent &, const CalendarStoreEvent &) = default;
};

// A task list the application may add tasks to.
struct CalendarStoreTaskList {
    QString id;
    QString title;
    // The account or place that holds the list.
    QString sourceTitle;

    friend bool operator==(const CalendarStoreTaskList &, const CalendarStoreTaskList &) = default;
};

class CalendarStoreError : public std::runtime_error {
public:
    enum class Kind { unreachable, listUnavailable, failed };

    CalendarStoreError(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString())
        , m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    Kind m_kind;
};

// The desktop's calendars and task lists. Every call but isReachable()
// blocks on the calendar service: call them from one worker thread, never
// from the main thread. Failures throw CalendarStoreError; a cancelled
// token ends a call with CancelledError.
class CalendarStore {
public:
    virtual ~CalendarStore() = default;

    // Whether the calendar service is on the session bus or can be started
    // there. Cheap enough for the main thread.
    virtual bool isReachable() = 0;

    // The event occurrences of every enabled calendar that overlap the span
    // or touch it; a few just outside may come too, the caller filters.
    virtual QList<CalendarStoreEvent> events(double start, double end, const CancellationToken &token) = 0;
    // The enabled task lists that accept new tasks, in the service's order.
    virtual QList<CalendarStoreTaskList> writableTaskLists() = 0;
    // Every task of every enabled task list that can be read now, completed
    // or not, whose link is one of `links`: pairs of link and task id, in the
    // service's order. Fails only when no enabled list can be read.
    virtual QList<QPair<QString, QString>> tasksLinkedTo(const QSet<QString> &links,
                                                         const CancellationToken &token) = 0;
    // Adds a task with a new id to the list and gives that id.
    virtual QString createTask(const QString &listID, const QString &summary, const QString &description,
                               const QString &link) = 0;
};

} // namespace vrell
