#pragma once

#include <QIODevice>

typedef struct sf_private_tag SNDFILE;

namespace vrell {

// A sound file read as a device of interleaved 32-bit float frames, a piece
// at a time, so that an hour-long track never has to fit in memory.
class SoundFileDevice final : public QIODevice {
    Q_OBJECT

public:
    explicit SoundFileDevice(QObject *parent = nullptr);
    ~SoundFileDevice() override;

    // Opens the file for reading; false when it is missing or not a sound file.
    bool openFile(const QString &path);
    void close() override;

    int channels() const { return m_channels; }
    int sampleRate() const { return m_sampleRate; }
    qint64 frames() const { return m_frames; }
    qint64 frameBytes() const { return qint64(sizeof(float)) * m_channels; }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_frames * frameBytes(); }
    bool seek(qint64 position) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    SNDFILE *m_file = nullptr;
    int m_channels = 1;
    int m_sampleRate = 0;
    qint64 m_frames = 0;
};

} // namespace vrell
