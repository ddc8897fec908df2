/*
 * Compares two segments field by field, treating texts that differ just in Unicode composition as
 * equal.
 */
#include "MeetingSegment.h"

#include "TextUtilities.h"

namespace vrell {
namespace {

// Two absent texts are equal; an absent text differs from a present one, even an empty one.
bool optionalTextEqual(const std::optional<QString> &a, const std::optional<QString> &b)
{
    return a.has_value() == b.has_value() && (!a || Text::nfcEqual(*a, *b));
}

} // namespace

bool operator==(const MeetingSegment &a, const MeetingSegment &b)
{
    return a.id == b.id && a.track == b.track && Text::nfcEqual(a.speakerID, b.speakerID) && a.start == b.start
        && a.end == b.end && Text::nfcEqual(a.text, b.text) && optionalTextEqual(a.rawText, b.rawText)
        && a.confidence == b.confidence && optionalTextEqual(a.languageCode, b.languageCode);
}

} // namespace vrell
