#pragma once

#include "Meetings/MeetingSegment.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace vrell {

// A note about one subject the coach should know of; `keywords` are extra
// words that make it relevant.
struct MeetingCoachTopic {
    QUuid id;
    QString title;
    QString keywords;
    QString note;

    friend bool operator==(const MeetingCoachTopic &, const MeetingCoachTopic &) = default;
};

// A reference text the user imported; only short passages of it reach the
// model.
struct MeetingCoachReference {
    QUuid id;
    QString title;
    QString text;

    friend bool operator==(const MeetingCoachReference &, const MeetingCoachReference &) = default;
};

struct MeetingCoachSelectedTopic {
    QString title;
    QString note;

    friend bool operator==(const MeetingCoachSelectedTopic &, const MeetingCoachSelectedTopic &) = default;
};

// One passage of at most 700 characters from a reference.
struct MeetingCoachExcerpt {
    QString title;
    QString text;

    friend bool operator==(const MeetingCoachExcerpt &, const MeetingCoachExcerpt &) = default;
};

// The bounded part of the guidance that reaches the language model.
struct MeetingCoachContext {
    static constexpr qsizetype budget = 3600;

    QString brief;
    QList<MeetingCoachSelectedTopic> topics;
    QList<MeetingCoachExcerpt> excerpts;

    QJsonObject toJson() const;
    // UTF-16 length of the compact JSON text with every "/" escaped.
    qsizetype encodedCount() const;
    bool meetsBudget() const { return encodedCount() <= budget; }
    // Topic titles, then excerpt titles, duplicates kept.
    QStringList sourceTitles() const;

    friend bool operator==(const MeetingCoachContext &, const MeetingCoachContext &) = default;
};

// What the user tells the coach in advance: a brief, topic notes and
// reference texts.
struct MeetingCoachGuidance {
    static constexpr qsizetype maximumTopics = 20;
    static constexpr qsizetype maximumReferences = 5;
    static constexpr qsizetype maximumReferenceBytes = 65536;

    QString brief;
    QList<MeetingCoachTopic> topics;
    QList<MeetingCoachReference> references;

    // Throws MeetingCoachError(invalidGuidance) when any limit is broken.
    void validate() const;
    bool isValid() const;

    // The brief, at most two topics and two reference passages that best
    // match the newest of `segments` (oldest first), within the budget.
    MeetingCoachContext context(const QList<MeetingSegment> &segments) const;

    QJsonObject toJson() const;
    // Throws JsonDecodeError.
    static MeetingCoachGuidance fromJson(const QJsonObject &object);

    friend bool operator==(const MeetingCoachGuidance &, const MeetingCoachGuidance &) = default;
};

} // namespace vrell
