/*
 * Measures a request by its UTF-8 size, so "é" counts as two bytes although QString holds it as
 * one unit.
 */
#include "MeetingSummaryModelRequest.h"

namespace vrell {

qsizetype MeetingSummaryModelRequest::utf8Count() const
{
    return instructions.toUtf8().size() + prompt.toUtf8().size();
}

} // namespace vrell
