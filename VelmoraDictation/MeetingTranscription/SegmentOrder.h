#pragma once

#include "Meetings/MeetingSegment.h"
#include "UuidText.h"

namespace vrell {

// The order of a finished transcript: by start, ties by the upper-case text
// of the ids.
inline bool startsBefore(const MeetingSegment &a, const MeetingSegment &b)
{
    if (a.start != b.start)
        return a.start < b.start;
    return UuidText::format(a.id) < UuidText::format(b.id);
}

} // namespace vrell
