#pragma once

#include "MeetingTrack.h"

#include <QString>
#include <QUuid>
#include <optional>

namespace vrell {

// One transcribed utterance; identity is `id`. Times are seconds on the
// meeting's capture timeline. The store checks a record's segments (unique
// ids, finite non-negative start, end not before start); the type does not.
struct MeetingSegment {
    QUuid id;
    MeetingTrack track = MeetingTrack::you;
    // The speaker's key in the record's roster: the track's raw value, or a
    // key speaker separation gave one voice of the "others" track.
    QString speakerID;
    double start = 0;
    double end = 0;
    // The cleaned-up text that is shown, searched and exported.
    QString text;
    // The recognizer's text, only where it differs from `text`.
    std::optional<QString> rawText;
    std::optional<double> confidence;
    std::optional<QString> languageCode;

    // Texts compare by their NFC forms.
    friend bool operator==(const MeetingSegment &a, const MeetingSegment &b);
};

} // namespace vrell
