#include "MeetingRecordingPlayback.h"

#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <sndfile.h>

namespace vrell {
namespace {

struct SoundFile {
    QByteArray samples;
    int channels = 0;
    int sampleRate = 0;
};

std::optional<SoundFile> readWhole(const QString &path)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (!file)
        return std::nullopt;
    SoundFile sound;
    sound.channels = info.channels;
    sound.sampleRate = info.samplerate;
    if (info.channels <= 0 || info.frames < 0) {
        sf_close(file);
        return std::nullopt;
    }
    sound.samples.resize(qsizetype(info.frames) * info.channels * qsizetype(sizeof(float)));
    const sf_count_t read = sf_readf_float(file, reinterpret_cast<float *>(sound.samples.data()), info.frames);
    sf_close(file);
    sound.samples.resize(qsizetype(std::max<sf_count_t>(read, 0)) * info.channels * qsizetype(sizeof(float)));
    return sound;
}

} // namespace

MeetingRecordingPlayback::MeetingRecordingPlayback(QObject *parent)
    : QObject(parent)
{
}

MeetingRecordingPlayback::~MeetingRecordingPlayback()
{
    // Destroying a sink that was never stopped lets it run its feed on a
    // stream it already released.
    stopOutput();
}

void MeetingRecordingPlayback::open(const std::optional<QString> &path)
{
    close();
    if (!path || path->isEmpty())
        return;
    const std::optional<SoundFile> sound = readWhole(*path);
    if (!sound) {
        m_error = unavailableText;
        emit changed();
        return;
    }
    m_samples = sound->samples;
    m_channels = sound->channels;
    m_sampleRate = sound->sampleRate;
    m_open = true;
    const qsizetype frames = m_samples.size() / qsizetype(sizeof(float)) / m_channels;
    const double length = m_sampleRate > 0 ? double(frames) / m_sampleRate : 0;
    m_duration = std::isfinite(length) && length > 0 ? length : 0;
    emit changed();
}

void MeetingRecordingPlayback::close()
{
    stopOutput();
    m_open = false;
    m_samples.clear();
    m_startTime = 0;
    m_isPlaying = false;
    m_duration = 0;
    m_position = 0;
    m_error.reset();
    emit changed();
}

void MeetingRecordingPlayback::toggle()
{
    if (!m_open)
        return;
    if (outputPlaying()) {
        m_startTime = currentTime();
        m_output->suspend();
    } else {
        if (currentTime() >= m_duration)
            m_startTime = 0;
        if (m_output && m_output->state() == QAudio::SuspendedState) {
            m_output->resume();
        } else {
            startOutput();
        }
        if (!outputPlaying()) {
            stopOutput();
            m_error = playFailedText;
        }
    }
    tick();
}

void MeetingRecordingPlayback::tick()
{
    m_position = m_open ? currentTime() : 0;
    m_isPlaying = m_open && outputPlaying();
    emit changed();
}

void MeetingRecordingPlayback::seek(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    if (m_open) {
        const bool wasPlaying = outputPlaying();
        stopOutput();
        m_startTime = std::clamp(seconds, 0.0, m_duration);
        if (wasPlaying)
            startOutput();
    }
    tick();
}

double MeetingRecordingPlayback::currentTime() const
{
    if (!m_output || m_output->state() == QAudio::SuspendedState)
        return m_startTime;
    // Every sample has been handed to the output.
    if (m_output->state() == QAudio::IdleState && m_source && m_source->atEnd())
        return m_duration;
    return std::min(m_duration, m_startTime + double(m_output->processedUSecs()) / 1e6);
}

bool MeetingRecordingPlayback::outputPlaying() const
{
    if (!m_output)
        return false;
    const QAudio::State state = m_output->state();
    if (state == QAudio::ActiveState)
        return true;
    // Idle with samples left is a short underrun, not the end.
    return state == QAudio::IdleState && m_source && !m_source->atEnd();
}

void MeetingRecordingPlayback::startOutput()
{
    stopOutput();
    QAudioFormat format;
    format.setSampleRate(m_sampleRate);
    format.setChannelCount(m_channels);
    format.setSampleFormat(QAudioFormat::Float);
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || !device.isFormatSupported(format))
        return;
    m_source = std::make_unique<QBuffer>(&m_samples);
    m_source->open(QIODevice::ReadOnly);
    const qint64 frameBytes = qint64(sizeof(float)) * m_channels;
    m_source->seek(qint64(m_startTime * m_sampleRate) * frameBytes);
    m_output = std::make_unique<QAudioSink>(device, format);
    connect(m_output.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        // Drained to the end: let the output go outside its own signal.
        if (state == QAudio::IdleState && m_source && m_source->atEnd())
            QTimer::singleShot(0, this, &MeetingRecordingPlayback::finishPlaying);
    });
    m_output->start(m_source.get());
    if (m_output->error() != QAudio::NoError)
        stopOutput();
}

void MeetingRecordingPlayback::finishPlaying()
{
    if (!m_output || !m_source || !m_source->atEnd() || m_output->state() != QAudio::IdleState)
        return;
    stopOutput();
    m_startTime = m_duration;
    tick();
}

void MeetingRecordingPlayback::stopOutput()
{
    if (m_output) {
        m_output->stop();
        m_output.reset();
    }
    m_source.reset();
}

} // namespace vrell
