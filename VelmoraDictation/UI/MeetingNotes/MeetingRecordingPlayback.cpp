/*
 * Streams one sound file through a QAudioSink and publishes its length, position and playing
 * state. The sink pulls its samples straight from m_file, so the output is stopped before the file
 * is released. Time is m_startTime plus what the current sink has played; a seek or a fresh start
 * builds a new sink, while pause and resume keep the old one. Listeners learn of changes through
 * changed(), which open(), close() and tick() emit.
 */
#include "MeetingRecordingPlayback.h"

#include "SoundFileDevice.h"

#include <QAudioSink>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace vrell {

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
    auto file = std::make_unique<SoundFileDevice>();
    if (!file->openFile(*path)) {
        m_error = unavailableText;
        emit changed();
        return;
    }
    m_file = std::move(file);
    const qint64 frames = m_file->frames();
    const int sampleRate = m_file->sampleRate();
    // 441000 frames at 44100 Hz give 10 seconds; a sample rate of 0 gives a length of 0 instead of
    // a division by zero.
    const double length = sampleRate > 0 ? double(frames) / sampleRate : 0;
    m_duration = std::isfinite(length) && length > 0 ? length : 0;
    emit changed();
}

void MeetingRecordingPlayback::close()
{
    stopOutput();
    m_file.reset();
    m_startTime = 0;
    m_isPlaying = false;
    m_duration = 0;
    m_position = 0;
    m_error.reset();
    emit changed();
}

void MeetingRecordingPlayback::toggle()
{
    if (!m_file)
        return;
    if (outputPlaying()) {
        // The output's count of played time goes on after a resume, so the
        // start it counts from stays as it is.
        m_pausedAt = currentTime();
        m_output->suspend();
    } else {
        // At the end the old sink has nothing left to play, so it is dropped and startOutput()
        // below begins again from 0.
        if (currentTime() >= m_duration) {
            stopOutput();
            m_startTime = 0;
        }
        if (m_output && m_output->state() == QAudio::SuspendedState) {
            m_output->resume();
        } else {
            startOutput();
        }
        // startOutput() returns nothing; a missing device, an unsupported format or a sink error
        // just leaves no output, so failure is read from the state here.
        if (!outputPlaying()) {
            stopOutput();
            m_error = playFailedText;
        }
    }
    tick();
}

void MeetingRecordingPlayback::tick()
{
    m_position = m_file ? currentTime() : 0;
    m_isPlaying = m_file && outputPlaying();
    emit changed();
}

void MeetingRecordingPlayback::seek(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    if (m_file) {
        // Must be read before stopOutput(), which drops the sink this answer comes from.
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
    if (!m_output)
        return m_startTime;
    if (m_output->state() == QAudio::SuspendedState)
        return m_pausedAt;
    // Every sample has been handed to the output.
    if (m_output->state() == QAudio::IdleState && m_file && m_file->atEnd())
        return m_duration;
    // processedUSecs() counts from the sink's own start: started at 30 s with 2500000 µs played,
    // the position is 32.5 s. It is capped at the track's length.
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
    return state == QAudio::IdleState && m_file && !m_file->atEnd();
}

void MeetingRecordingPlayback::startOutput()
{
    stopOutput();
    QAudioFormat format;
    format.setSampleRate(m_file->sampleRate());
    format.setChannelCount(m_file->channels());
    format.setSampleFormat(QAudioFormat::Float);
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || !device.isFormatSupported(format))
        return;
    // Cuts to a whole frame before multiplying, so reading never starts in the middle of one: 1.5
    // s at 48000 Hz is frame 72000.
    m_file->seek(qint64(m_startTime * m_file->sampleRate()) * m_file->frameBytes());
    m_output = std::make_unique<QAudioSink>(device, format);
    connect(m_output.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        // Drained to the end: let the output go outside its own signal.
        if (state == QAudio::IdleState && m_file && m_file->atEnd())
            QTimer::singleShot(0, this, &MeetingRecordingPlayback::finishPlaying);
    });
    m_output->start(m_file.get());
    if (m_output->error() != QAudio::NoError)
        stopOutput();
}

void MeetingRecordingPlayback::finishPlaying()
{
    // This runs from the event loop after the signal, and a seek, pause or close may have come in
    // between, so the end is tested again.
    if (!m_output || !m_file || !m_file->atEnd() || m_output->state() != QAudio::IdleState)
        return;
    stopOutput();
    // With no sink currentTime() returns m_startTime, which keeps the position at the end until
    // toggle() restarts from 0.
    m_startTime = m_duration;
    tick();
}

void MeetingRecordingPlayback::stopOutput()
{
    if (m_output) {
        m_output->stop();
        m_output.reset();
    }
}

} // namespace vrell
