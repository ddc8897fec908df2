#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QAudioSink;

namespace vrell {

class SoundFileDevice;

// Plays one recorded track file through the default audio output and
// publishes where it is. The length is known as soon as the file is open;
// the samples are read a piece at a time as they play. `changed()` follows
// every change of the published values.
class MeetingRecordingPlayback final : public QObject {
    Q_OBJECT

public:
    static inline const QString unavailableText = QStringLiteral(
        "This recording is no longer available. Your transcript is still saved.");
    static inline const QString playFailedText = QStringLiteral("The recording could not be played.");

    explicit MeetingRecordingPlayback(QObject *parent = nullptr);
    ~MeetingRecordingPlayback() override;

    bool isPlaying() const { return m_isPlaying; }
    double duration() const { return m_duration; }
    double position() const { return m_position; }
    const std::optional<QString> &error() const { return m_error; }

    // Replaces whatever is open with the file at `path` (nothing: stays empty).
    void open(const std::optional<QString> &path);
    // Stops, forgets the file and resets the published values.
    void close();
    // Plays or pauses; playing from the end starts again from 0.
    void toggle();
    // Copies the output's position and playing state into the published values.
    void tick();
    // Moves the position within 0…duration; a value that is not finite is ignored.
    void seek(double seconds);

signals:
    void changed();

private:
    double currentTime() const;
    bool outputPlaying() const;
    void startOutput();
    void stopOutput();
    void finishPlaying();

    bool m_isPlaying = false;
    double m_duration = 0;
    double m_position = 0;
    std::optional<QString> m_error;

    std::unique_ptr<SoundFileDevice> m_file; // the open track
    double m_startTime = 0; // where the output started
    double m_pausedAt = 0; // where a suspended output was paused
    std::unique_ptr<QAudioSink> m_output;
};

} // namespace vrell
