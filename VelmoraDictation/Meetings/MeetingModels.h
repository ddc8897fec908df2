#pragma once

#include "MeetingSegment.h"
#include "MeetingTrack.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <array>
#include <optional>

namespace vrell {

// Dates in the meeting model are seconds since 2001-01-01 00:00:00 UTC, kept
// as plain doubles so that a value that is not finite survives until the
// store's record check or an export refuses it.

// Where a meeting stands. The first five statuses are "in flight".
enum class MeetingStatus { recording, paused, transcribing, diarizing, summarizing, completed, failed, cancelled };

namespace MeetingStatuses {

inline constexpr std::array<MeetingStatus, 8> all{
    MeetingStatus::recording,   MeetingStatus::paused,    MeetingStatus::transcribing, MeetingStatus::diarizing,
    MeetingStatus::summarizing, MeetingStatus::completed, MeetingStatus::failed,       MeetingStatus::cancelled,
};

QString rawValue(MeetingStatus status);
std::optional<MeetingStatus> fromRawValue(const QString &raw);
bool isInFlight(MeetingStatus status);

} // namespace MeetingStatuses

// The outcome of checking an action item's owner against the transcript.
enum class MeetingGrounding { unchecked, grounded, unbacked };

namespace MeetingGroundings {

QString rawValue(MeetingGrounding grounding);
std::optional<MeetingGrounding> fromRawValue(const QString &raw);

} // namespace MeetingGroundings

// One next step of the notes; identity is `id`.
struct MeetingActionItem {
    QUuid id;
    QString task;
    std::optional<QString> owner;
    std::optional<QString> ownerSpeakerID;
    // As said in the meeting; never read as a date.
    std::optional<QString> due;
    QList<QUuid> sourceSegmentIDs;
    MeetingGrounding grounding = MeetingGrounding::unchecked;

    friend bool operator==(const MeetingActionItem &a, const MeetingActionItem &b);
};

// Ties every part of the notes to the transcript they were made from.
struct MeetingSummaryProvenance {
    QString transcriptSHA256;
    QString promptVersion;
    std::optional<QString> language;
    QList<QUuid> sourceSegmentIDs;
    QList<QUuid> titleSegmentIDs;
    QList<QUuid> overviewSegmentIDs;
    QList<QList<QUuid>> decisionSegmentIDs;
    QList<QList<QUuid>> openQuestionSegmentIDs;
    QList<QList<QUuid>> reversedSegmentIDs;

    friend bool operator==(const MeetingSummaryProvenance &a, const MeetingSummaryProvenance &b);
};

// The generated notes of one meeting.
struct MeetingNotes {
    QString title;
    QString overview;
    QStringList decisions;
    QList<MeetingActionItem> actionItems;
    QStringList openQuestions;
    QStringList reversed;
    QString engine;
    double generatedAt = 0;
    std::optional<MeetingSummaryProvenance> provenance;

    friend bool operator==(const MeetingNotes &a, const MeetingNotes &b);
};

// One invitee of a calendar event; identity is `id`, the calendar's address.
struct CalendarAttendee {
    QString id;
    std::optional<QString> name;
    std::optional<QString> email;
    bool isCurrentUser = false;

    friend bool operator==(const CalendarAttendee &a, const CalendarAttendee &b);
};

// A calendar event occurrence as it was read when the user linked it.
struct CalendarEventSnapshot {
    QString id;
    QString calendarID;
    QString title;
    double startDate = 0;
    double endDate = 0;
    QList<CalendarAttendee> attendees;
    std::optional<QString> location;
    std::optional<QUrl> url;

    friend bool operator==(const CalendarEventSnapshot &a, const CalendarEventSnapshot &b);
};

// One stored meeting; identity is `id`, which also names its folder.
struct MeetingRecord {
    QUuid id;
    double startedAt = 0;
    std::optional<double> endedAt;
    // The call application's identifier, for a meeting a detected call began.
    std::optional<QString> detectedApp;
    std::optional<CalendarEventSnapshot> calendarLink;
    QList<MeetingSegment> segments;
    // Display name by speaker id.
    QMap<QString, QString> roster;
    std::optional<MeetingNotes> notes;
    bool recordingKept = false;
    std::optional<double> recordingExpiresAt;
    MeetingStatus status = MeetingStatus::recording;
    std::optional<QString> failureMessage;
    double updatedAt = 0;
    // While `summarizing`: the status the meeting returns to, so that a run
    // cut short by a crash never turns a finished meeting into a failed one.
    std::optional<MeetingStatus> statusBeforeSummary;

    // The notes' title, else the linked event's, else "Meeting"; untrimmed.
    QString title() const;
    // Seconds from start to end, or to the latest segment end while running;
    // never negative.
    double duration() const;

    friend bool operator==(const MeetingRecord &a, const MeetingRecord &b);
};

// The summary of one record: a row of the library list and of the index.
struct MeetingIndexEntry {
    QUuid id;
    QString title;
    double startedAt = 0;
    std::optional<double> endedAt;
    std::optional<QString> detectedApp;
    double duration = 0;
    MeetingStatus status = MeetingStatus::recording;
    bool recordingKept = false;
    double updatedAt = 0;

    static MeetingIndexEntry of(const MeetingRecord &record);

    friend bool operator==(const MeetingIndexEntry &a, const MeetingIndexEntry &b);
};

} // namespace vrell
