#pragma once

#include "Meetings/MeetingModels.h"
#include "Platform/CalendarStore.h"

#include <optional>

namespace vrell::CalendarEventSnapshots {

// Seconds since the reference date in the shortest decimal form that reads
// back as the same value; an integral value keeps ".0" (760000000.0).
QString dateText(double secondsSinceReference);

// The snapshot of one occurrence read from the calendar store: its id is
// "<calendar>:<event>:<start>", so each occurrence of a recurring event has
// its own; a missing title reads "Untitled event".
CalendarEventSnapshot of(const CalendarStoreEvent &event);

// An invitee; the e-mail address only for a mailto address (in any case),
// percent-escapes decoded, and none when they do not decode.
CalendarAttendee attendeeOf(const CalendarStoreAttendee &attendee);

} // namespace vrell::CalendarEventSnapshots
