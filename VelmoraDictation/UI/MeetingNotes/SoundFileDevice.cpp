/*
 * Wraps libsndfile in a random-access QIODevice whose positions count bytes of decoded floats.
 * openFile stores the channel and frame counts, which seek and readData then use to convert bytes
 * to whole frames.
 */
#include "SoundFileDevice.h"

#include <sndfile.h>

namespace vrell {

SoundFileDevice::SoundFileDevice(QObject *parent)
    : QIODevice(parent)
{
}

SoundFileDevice::~SoundFileDevice()
{
    close();
}

bool SoundFileDevice::openFile(const QString &path)
{
    close();
    SF_INFO info{};
    m_file = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (!m_file)
        return false;
    if (info.channels <= 0 || info.frames < 0) {
        close();
        return false;
    }
    m_channels = info.channels;
    m_sampleRate = info.samplerate;
    m_frames = info.frames;
    return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void SoundFileDevice::close()
{
    if (isOpen())
        QIODevice::close();
    if (m_file) {
        sf_close(m_file);
        m_file = nullptr;
    }
    m_frames = 0;
}

bool SoundFileDevice::seek(qint64 position)
{
    if (!m_file || position < 0 || position > size())
        return false;
    // Rounds down to the start of a frame: in stereo a frame is 8 bytes, so position 13 becomes
    // frame 1 at byte 8.
    const qint64 frame = position / frameBytes();
    if (sf_seek(m_file, frame, SEEK_SET) < 0)
        return false;
    return QIODevice::seek(frame * frameBytes());
}

qint64 SoundFileDevice::readData(char *data, qint64 maxSize)
{
    if (!m_file)
        return -1;
    const qint64 wanted = maxSize / frameBytes();
    // Room for less than one frame yields 0 bytes, not an error.
    if (wanted == 0)
        return 0;
    const sf_count_t read = sf_readf_float(m_file, reinterpret_cast<float *>(data), wanted);
    return read < 0 ? -1 : read * frameBytes();
}

} // namespace vrell
