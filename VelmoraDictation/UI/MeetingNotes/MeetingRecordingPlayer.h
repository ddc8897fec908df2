#pragma once

#include "Meetings/MeetingTrack.h"

#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace vrell {

class MeetingRecordingPlayback;
class RecordingPositionSlider;

// Plays one of a meeting's two kept tracks ("You", "Others") at a time: a
// track picker, Play/Pause, the time and a position slider. Leaving it stops
// the sound.
class MeetingRecordingPlayer final : public QWidget {
    Q_OBJECT

public:
    MeetingRecordingPlayer(std::optional<QString> youURL, std::optional<QString> othersURL, QWidget *parent = nullptr);
    ~MeetingRecordingPlayer() override;

    MeetingTrack track() const { return m_track; }
    void setTrack(MeetingTrack track);
    MeetingRecordingPlayback &playback() const { return *m_playback; }

    QPushButton *trackButton(MeetingTrack track) const;
    QPushButton *playButton() const { return m_play; }
    RecordingPositionSlider *slider() const { return m_slider; }
    // The position and the length, "Playback time" to a screen reader.
    QWidget *timeDisplay() const { return m_time; }
    QLabel *positionLabel() const { return m_position; }
    QLabel *durationLabel() const { return m_duration; }
    QLabel *errorLabel() const { return m_error; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    std::optional<QString> selectedURL() const;
    void refresh();

    std::optional<QString> m_youURL;
    std::optional<QString> m_othersURL;
    MeetingTrack m_track = MeetingTrack::you;
    bool m_appeared = false;
    MeetingRecordingPlayback *m_playback;
    QTimer *m_tick;
    QPushButton *m_youButton = nullptr;
    QPushButton *m_othersButton = nullptr;
    QWidget *m_controls;
    QPushButton *m_play;
    QWidget *m_time;
    QLabel *m_position;
    QLabel *m_duration;
    RecordingPositionSlider *m_slider;
    QLabel *m_error;
};

} // namespace vrell
