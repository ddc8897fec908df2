#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace vrell {

class JsonReader;

// One statement with its evidence aliases ("s1", "s2", …): a decision, an
// open question or a reversed plan.
struct MeetingSummaryFact {
    QString text;
    QStringList sourceSegmentIDs;

    QJsonObject toJson() const;
    static MeetingSummaryFact fromJson(const JsonReader &reader);

    friend bool operator==(const MeetingSummaryFact &, const MeetingSummaryFact &) = default;
};

// An accepted piece of work; `owner` is a roster label, `due` the spoken wording.
struct MeetingSummaryAction {
    QString task;
    std::optional<QString> owner;
    std::optional<QString> due;
    QStringList sourceSegmentIDs;

    // Leaves out an absent owner or due.
    QJsonObject toJson() const;
    // A missing or null owner or due reads as absent.
    static MeetingSummaryAction fromJson(const JsonReader &reader);

    friend bool operator==(const MeetingSummaryAction &, const MeetingSummaryAction &) = default;
};

// Notes as the model returns them, citing evidence aliases rather than
// segment ids. Its JSON form is also what merge prompts carry back.
struct MeetingSummaryDraft {
    QString title;
    QString overview;
    // BCP-47 code of the language the notes are written in.
    QString language;
    QStringList titleSegmentIDs;
    QStringList overviewSegmentIDs;
    QList<MeetingSummaryFact> decisions;
    QList<MeetingSummaryAction> actionItems;
    QList<MeetingSummaryFact> openQuestions;
    QList<MeetingSummaryFact> reversed;

    // Every alias cited anywhere.
    QSet<QString> allEvidence() const;
    // The aliases cited by decisions, action items and reversed entries.
    QSet<QString> criticalEvidence() const;

    // All nine keys are always written.
    QJsonObject toJson() const;
    // The project's JSON writer's bytes: sorted keys, "/" unescaped, compact.
    QByteArray encoded() const;
    // All nine keys are required; unknown keys are ignored. Throws
    // JsonDecodeError on a missing key or a value of the wrong type.
    static MeetingSummaryDraft fromJson(const JsonReader &reader);
    static MeetingSummaryDraft decode(const QByteArray &json);

    friend bool operator==(const MeetingSummaryDraft &, const MeetingSummaryDraft &) = default;
};

} // namespace vrell
