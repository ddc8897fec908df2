/*
 * Converts libical components into the calendar store's plain values. The occurrence function
 * gathers one event from its component and the times of a single instance, using the helpers for
 * text, times, attendees and links. Strings are copied, so the results do not depend on the
 * component's lifetime.
 */
#include "ICalEvents.h"

#include "ReferenceDate.h"

namespace vrell::ICalEvents {
namespace {

// A time in UTC or with a zone of its own keeps it; only one without a zone uses the floating
// zone. Thus 09:00 without a zone, in a floating zone two hours ahead of UTC, counts as 07:00 UTC.
double secondsOf(const ICalTime *time, ICalTimezone *floatingZone)
{
    ICalTimezone *zone = i_cal_time_is_utc(time) ? i_cal_timezone_get_utc_timezone() : i_cal_time_get_timezone(time);
    const time_t unix = i_cal_time_as_timet_with_zone(time, zone ? zone : floatingZone);
    return double(unix) - double(ReferenceDate::unixSecondsAtReference);
}

QList<CalendarStoreAttendee> attendeesOf(ICalComponent *component, const QString &userAddress)
{
    QList<CalendarStoreAttendee> attendees;
    ICalProperty *property = i_cal_component_get_first_property(component, I_CAL_ATTENDEE_PROPERTY);
    while (property) {
        CalendarStoreAttendee attendee;
        attendee.address = text(i_cal_property_get_attendee(property));
        if (ICalParameter *name = i_cal_property_get_first_parameter(property, I_CAL_CN_PARAMETER)) {
            const char *cn = i_cal_parameter_get_cn(name);
            // An empty CN leaves the name as unset as a missing one.
            if (cn && *cn)
                attendee.name = QString::fromUtf8(cn);
            g_object_unref(name);
        }
        // Without the check for an empty user address, an attendee with no address would match it
        // and be taken for the user.
        attendee.isCurrentUser = !userAddress.isEmpty()
            && withoutMailto(attendee.address).compare(userAddress, Qt::CaseInsensitive) == 0;
        attendees.append(attendee);
        // The next property is fetched while the current one is still held, and then the current
        // reference is dropped.
        ICalProperty *next = i_cal_component_get_next_property(component, I_CAL_ATTENDEE_PROPERTY);
        g_object_unref(property);
        property = next;
    }
    return attendees;
}

} // namespace

QString text(const char *value)
{
    return QString::fromUtf8(value ? value : "");
}

// Keeps a missing value apart from an empty one, which text() merges.
std::optional<QString> optionalText(const char *value)
{
    if (!value)
        return std::nullopt;
    return QString::fromUtf8(value);
}

// The prefix is matched in any case and is seven characters long: "MAILTO:abc" becomes "abc".
QString withoutMailto(const QString &address)
{
    return address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive) ? address.mid(7) : address;
}

std::optional<QString> urlOf(ICalComponent *component)
{
    ICalProperty *property = i_cal_component_get_first_property(component, I_CAL_URL_PROPERTY);
    if (!property)
        return std::nullopt;
    std::optional<QString> url = optionalText(i_cal_property_get_url(property));
    g_object_unref(property);
    return url;
}

// Start and end come from the caller because a recurring component holds only its first times. Its
// occurrences share one UID, so the start is needed to tell them apart.
CalendarStoreEvent occurrence(ICalComponent *component, const ICalTime *start, const ICalTime *end,
                              const QString &calendarID, const QString &userAddress, ICalTimezone *floatingZone)
{
    CalendarStoreEvent event;
    event.calendarID = calendarID;
    event.eventID = text(i_cal_component_get_uid(component));
    event.title = optionalText(i_cal_component_get_summary(component));
    event.start = secondsOf(start, floatingZone);
    event.end = secondsOf(end, floatingZone);
    event.cancelled = i_cal_component_get_status(component) == I_CAL_STATUS_CANCELLED;
    event.attendees = attendeesOf(component, userAddress);
    event.location = optionalText(i_cal_component_get_location(component));
    event.url = urlOf(component);
    return event;
}

} // namespace vrell::ICalEvents
