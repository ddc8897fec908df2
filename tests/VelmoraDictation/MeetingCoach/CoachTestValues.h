/*
 * Builds coach values with predictable ids for tests, and turns a thrown coach error into a value
 * that can be compared.
 */
#pragma once

#include "MeetingCoach/MeetingCoachError.h"
#include "MeetingCoach/MeetingCoachGuidance.h"

#include <QUuid>
#include <functional>
#include <optional>

namespace vrell::testing {

// Pads the number to the twelve digits of the last group: 1 ends in 000000000001.
inline QUuid numberedID(int number)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(number, 12, 10, QLatin1Char('0')));
}

inline MeetingSegment spoken(int number, double start, const QString &text, MeetingTrack track = MeetingTrack::you)
{
    MeetingSegment segment;
    segment.id = numberedID(number);
    segment.track = track;
    segment.speakerID = QString::fromLatin1(track == MeetingTrack::you ? "you" : "others");
    segment.start = start;
    // Segments last one second, whatever the text.
    segment.end = start + 1;
    segment.text = text;
    return segment;
}

inline MeetingCoachTopic topic(int number, const QString &title, const QString &keywords = {},
                               const QString &note = QStringLiteral("note"))
{
    return {numberedID(number), title, keywords, note};
}

inline MeetingCoachReference reference(int number, const QString &title, const QString &text)
{
    // The offset keeps references apart from topics numbered below 100: reference 1 ends in 101.
    return {numberedID(100 + number), title, text};
}

// The coach error kind `action` throws, if any.
inline std::optional<MeetingCoachError::Kind> coachError(const std::function<void()> &action)
{
    // Other exception types pass through to the test.
    try {
        action();
    } catch (const MeetingCoachError &error) {
        return error.kind();
    }
    return std::nullopt;
}

} // namespace vrell::testing
