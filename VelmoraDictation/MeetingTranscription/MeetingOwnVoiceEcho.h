#pragma once

#include "Meetings/MeetingSegment.h"

#include <QString>
#include <QStringList>

namespace vrell {

// Whether a system-audio segment is the user's own voice coming back
// through the speakers: it covers most of a microphone segment in time and
// says the same words, allowing, in long utterances, one long word misheard
// by one letter.
namespace MeetingOwnVoiceEcho {

bool isEcho(const MeetingSegment &microphone, const MeetingSegment &system);

// The words compared: the lower-cased text split at every character that is
// not a letter, mark or number.
QStringList tokens(const QString &text);

} // namespace MeetingOwnVoiceEcho
} // namespace vrell
