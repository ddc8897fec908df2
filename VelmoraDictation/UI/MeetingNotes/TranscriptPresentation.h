#pragma once

#include "Meetings/MeetingModels.h"

#include <QString>
#include <QStringList>

// What the transcript tab says about a meeting's speakers and lines. Pure
// functions of their arguments.
namespace vrell::TranscriptPresentation {

// The distinct speaker ids of all segments, in code-point order of the ids
// ("others" before "speaker:…", "you" last).
QStringList speakers(const MeetingRecord &record);
// The roster's name for the id, else the id itself.
QString displayName(const MeetingRecord &record, const QString &speakerID);
// A separated speaker the roster names: neither "you" nor "others".
bool isRenameable(const MeetingRecord &record, const QString &speakerID);
bool isRenameable(const QMap<QString, QString> &roster, const QString &speakerID);
// "Your microphone" for "you", "Voices not separated" for everyone else.
QString speakerHelp(const QString &speakerID);
// The chip's accessible name of a speaker that is not renameable.
QString speakerAccessibleName(const QString &speakerID);
// "1 match", "12 matches".
QString matchCount(qsizetype lines);
// "At 1:02:05": the spoken form of a line's time.
QString timeAccessibleName(const QString &clock);

struct EmptyState {
    QString title;
    QString message;
    friend bool operator==(const EmptyState &, const EmptyState &) = default;
};
// What stands in for the lines when none is shown.
EmptyState emptyState(bool searching, bool live);

} // namespace vrell::TranscriptPresentation
