/*
 * Parses arbitrary iCalendar text with libical and takes each event through ICalEvents,
 * CalendarEventSnapshots and MeetingJson in turn, checking the result of each stage. The root is
 * tried as an event itself and then its event children are walked, so both a bare VEVENT and a
 * calendar that wraps several reach check(). A property that does not hold aborts the process in
 * fuzz::require.
 */
#include "FuzzInput.h"
#include "JsonReader.h"
#include "MeetingLibrary/CalendarEventSnapshots.h"
#include "Meetings/MeetingJson.h"
#include "Platform/Linux/ICalEvents.h"

#include <QJsonDocument>

using namespace vrell;

namespace {

void check(ICalComponent *component)
{
    ICalTime *start = i_cal_component_get_dtstart(component);
    ICalTime *end = i_cal_component_get_dtend(component);
    if (start && end) {
        const CalendarStoreEvent occurrence = ICalEvents::occurrence(component, start, end, QStringLiteral("calendar"),
                                                                     QStringLiteral("ada@example.com"),
                                                                     i_cal_timezone_get_utc_timezone());
        const CalendarEventSnapshot snapshot = CalendarEventSnapshots::of(occurrence);
        // With the event ID "a1" the id must begin "calendar:a1:"; whatever follows that colon is
        // not checked here.
        fuzz::require(snapshot.id.startsWith(QStringLiteral("calendar:") + occurrence.eventID + QLatin1Char(':')),
                      "an occurrence's id names its calendar and event");
        fuzz::require(snapshot.attendees.size() == occurrence.attendees.size(), "every invitee is kept");
        // The comparison ignores case, so a leftover "MAILTO:" fails too, while an attendee
        // without an address passes.
        for (const CalendarAttendee &attendee : snapshot.attendees)
            fuzz::require(!attendee.email || !attendee.email->startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive),
                          "an e-mail address has no mailto: left");
        const QByteArray json = QJsonDocument(MeetingJson::encode(snapshot)).toJson(QJsonDocument::Compact);
        fuzz::require(MeetingJson::decodeCalendarEvent(vrell::JsonReader::parseObject(json)) == snapshot,
                      "a snapshot reads back from its JSON as the same");
    }
    if (start)
        g_object_unref(start);
    if (end)
        g_object_unref(end);
}

} // namespace

// An event of someone else's invitation as Evolution Data Server hands it
// over, iCalendar text: each event in it read as the calendar store's
// occurrence and then as the snapshot a meeting keeps of it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = fuzz::bytes(data, size);
    // The parser takes a C string, so input after a first NUL byte is not read.
    ICalComponent *root = i_cal_component_new_from_string(text.constData());
    if (!root)
        return 0;
    if (i_cal_component_isa(root) == I_CAL_VEVENT_COMPONENT)
        check(root);
    ICalComponent *event = i_cal_component_get_first_component(root, I_CAL_VEVENT_COMPONENT);
    while (event) {
        check(event);
        // The position of the walk is kept in root, so root has to outlive the loop and is
        // released only after it.
        ICalComponent *next = i_cal_component_get_next_component(root, I_CAL_VEVENT_COMPONENT);
        g_object_unref(event);
        event = next;
    }
    g_object_unref(root);
    return 0;
}
