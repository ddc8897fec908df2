/*
 * Builds a fixed, scripted meeting: a short table of statements pairs each spoken sentence with
 * the notes expected from it, and the transcript repeats that table for as many minutes as asked.
 * Speaker ids come from the small helpers below, so the table, the track choice and the roster
 * agree on the same strings. Text, speakers and times are the same on each call; only the segment
 * ids differ.
 */
#include "GeneratedMeeting.h"

#include <QUuid>

namespace vrell::bench::GeneratedMeeting {

namespace {

using Kind = MeetingStatement::Kind;

QString you()
{
    return QStringLiteral("you");
}

QString others()
{
    return QStringLiteral("others");
}

// Serves both as the owner of the commitments and as the roster's label for the other speaker, so
// the two match exactly.
QString sam()
{
    return QStringLiteral("Sam");
}

} // namespace

const QList<MeetingStatement> &statements()
{
    // Entries are positional and follow the field order of MeetingStatement. Speakers alternate
    // and the count is even, so turns still alternate where the transcript wraps from the last
    // entry to the first.
    static const QList<MeetingStatement> said{
        {you(), QStringLiteral("We should move the launch review to Thursday so design can finish the screens."),
         Kind::decision, QStringLiteral("The launch review moves to Thursday so design can finish the screens."),
         std::nullopt, std::nullopt, QStringLiteral("The launch review on its earlier day was given up for Thursday."),
         QStringLiteral("The launch review moves to Thursday to give design time for the screens.")},
        {others(), QStringLiteral("I can send the final budget numbers to finance before the end of the week."),
         Kind::commitment, QStringLiteral("Send the final budget numbers to finance."), sam(),
         QStringLiteral("before the end of the week"), QString(),
         QStringLiteral("Sam sends finance the final budget numbers.")},
        {you(), QStringLiteral("The beta feedback says onboarding is too long and the first screen confuses people."),
         Kind::context, QString(), std::nullopt, std::nullopt, QString(),
         QStringLiteral("Beta feedback found onboarding too long and its first screen confusing.")},
        {others(), QStringLiteral("Let's cut the tutorial to three steps and test it with five customers next week."),
         Kind::decision, QStringLiteral("Cut the tutorial to three steps and test it with five customers next week."),
         std::nullopt, std::nullopt, QString(),
         QStringLiteral("The tutorial is cut to three steps for a test with five customers.")},
        {you(), QStringLiteral("Who owns the pricing page? I think marketing wanted to rewrite the comparison table."),
         Kind::question, QStringLiteral("Who owns the pricing page, and is marketing rewriting its comparison table?"),
         std::nullopt, std::nullopt, QString(), QStringLiteral("Who owns the pricing page is still open.")},
        {others(), QStringLiteral("Sam will ask legal about the data retention wording before we publish anything."),
         Kind::commitment, QStringLiteral("Ask legal about the data retention wording."), sam(),
         QStringLiteral("before we publish anything"), QString(),
         QStringLiteral("Sam checks the data retention wording with legal before anything is published.")},
    };
    return said;
}

// Zero or negative minutes give an empty list.
QList<MeetingSegment> transcript(int minutes)
{
    QList<MeetingSegment> segments;
    // Twelve five-second slots fill a minute.
    for (int index = 0; index < minutes * 12; ++index) {
        // With six statements, index 7 takes entry 1, spoken by the other speaker from 35.0 to
        // 39.8 seconds.
        const MeetingStatement &statement = statements()[index % statements().size()];
        MeetingSegment segment;
        segment.id = QUuid::createUuid();
        segment.speakerID = statement.speakerID;
        segment.track = statement.speakerID == you() ? MeetingTrack::you : MeetingTrack::others;
        segment.start = index * 5.0;
        // Leaves 0.2 seconds of silence before the next turn, so segments never overlap.
        segment.end = segment.start + 4.8;
        segment.text = statement.spoken;
        segments.append(segment);
    }
    return segments;
}

const QMap<QString, QString> &roster()
{
    // Keys must equal the speakerID values in the segments for a lookup to find its label.
    static const QMap<QString, QString> names{{you(), QStringLiteral("You")}, {others(), sam()}};
    return names;
}

const QString &language()
{
    static const QString code = QStringLiteral("en");
    return code;
}

QString title()
{
    return QStringLiteral("Launch review, onboarding and follow-ups");
}

} // namespace vrell::bench::GeneratedMeeting
