#pragma once

#include "Meetings/MeetingSegment.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace vrell::bench {

// What one sentence of the generated meeting gives its notes, as a faithful
// draft would write it.
struct MeetingStatement {
    enum class Kind { decision, commitment, question, context };

    QString speakerID;
    QString spoken;
    Kind kind = Kind::context;
    // The decision, the task or the question as notes put it.
    QString note;
    // A commitment's owner (a roster label) and its due wording as spoken.
    std::optional<QString> owner;
    std::optional<QString> due;
    // The plan this one replaces, kept as reversed; empty when none.
    QString reversed;
    // Its sentence of an overview.
    QString overview;
};

// A meeting of two speakers who take turns, each turn one five-second
// segment of about 12.5 words (9,000 words an hour), going round the same
// few statements: two decisions, one of them moving an earlier date, two
// commitments of the other speaker with their due wording, an open question
// and the feedback behind it.
namespace GeneratedMeeting {

const QList<MeetingStatement> &statements();
QList<MeetingSegment> transcript(int minutes);
const QMap<QString, QString> &roster();
const QString &language();
// The title its notes carry.
QString title();

} // namespace GeneratedMeeting

} // namespace vrell::bench
