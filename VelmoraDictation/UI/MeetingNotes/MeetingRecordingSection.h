#pragma once

#include "Meetings/MeetingModels.h"

#include <QWidget>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace vrell {

class MeetingNotesCoordinating;
class MeetingRecordingPlayer;

// The end of a finished meeting's summary: the player for its kept tracks,
// or a note saying why there is none. Empty while the meeting is in flight.
class MeetingRecordingSection final : public QWidget {
    Q_OBJECT

public:
    explicit MeetingRecordingSection(MeetingNotesCoordinating &coordinator, QWidget *parent = nullptr);

    // Asks the coordinator for the track files again; rebuilds only when
    // what is shown changes, so a playing track keeps playing.
    void setRecord(const MeetingRecord &record);

    // The two-line note shown instead of the player.
    static QWidget *recordingNote(const QString &title, const QString &detail);
    static QString keptUntilText(double expiresAt);

    MeetingRecordingPlayer *player() const { return m_player; }
    // The note's title, when a note is shown.
    std::optional<QString> noteTitle() const { return m_noteTitle; }
    QLabel *expiryLabel() const { return m_expiry; }

private:
    struct Shown {
        enum class Kind { nothing, noRecording, expired, player } kind = Kind::nothing;
        std::optional<QString> you;
        std::optional<QString> others;
        std::optional<double> expiresAt;
        friend bool operator==(const Shown &, const Shown &) = default;
    };

    void rebuild(const Shown &shown);

    MeetingNotesCoordinating &m_coordinator;
    QVBoxLayout *m_column;
    std::optional<Shown> m_shown;
    MeetingRecordingPlayer *m_player = nullptr;
    QLabel *m_expiry = nullptr;
    std::optional<QString> m_noteTitle;
};

} // namespace vrell
