/*
 * Builds the capture errors whose wording is fixed, one factory per kind, so code that refuses or
 * stops a track shares the same text; a `failed` error carries its caller's own text and is built
 * in the header.
 */
#include "MeetingCaptureError.h"

namespace vrell {

MeetingCaptureError MeetingCaptureError::unsupported()
{
    return {Kind::unsupported,
            QStringLiteral("System audio needs macOS 14.2 or later. Microphone-only notes are available.")};
}

MeetingCaptureError MeetingCaptureError::denied()
{
    return {Kind::denied, QStringLiteral("Audio recording permission has not been granted.")};
}

MeetingCaptureError MeetingCaptureError::backpressure()
{
    return {Kind::backpressure,
            QStringLiteral("Meeting audio could not be processed fast enough. Recording "
                           "stopped to avoid losing audio silently.")};
}

MeetingCaptureError MeetingCaptureError::cancelled()
{
    return {Kind::cancelled, QStringLiteral("Meeting capture was cancelled.")};
}

} // namespace vrell
