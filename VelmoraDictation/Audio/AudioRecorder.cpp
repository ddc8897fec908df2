/*
 * Opens one capture stream at a time and gathers its chunks into a capped buffer, keeping a level
 * and a check of the timestamps as it goes. start() resets the state and opens the stream;
 * accept() then fills m_samples on the stream's thread until takeSamples() or stop() ends the
 * capture. m_lock guards what the two threads share. The callbacks are dropped when a capture
 * ends, so they must be set again for the next one.
 */
#include "AudioRecorder.h"

#include "AudioRecorderError.h"
#include "MainThread.h"
#include "Platform/AudioInput.h"

#include <cmath>

namespace vrell {

AudioRecorder::AudioRecorder(AudioInput &input)
    : m_input(input)
    , m_devices(input)
{
}

AudioRecorder::~AudioRecorder()
{
    stop();
}

void AudioRecorder::start(const std::optional<QString> &deviceUID)
{
    {
        std::lock_guard lock(m_lock);
        if (m_recording)
            return;
    }
    // takeSamples() leaves the old stream open, so it is closed here before another is opened.
    m_stream.reset();

    // Each capture gets its own id, so a late chunk from an earlier stream fails the check in
    // accept().
    const QUuid captureID = QUuid::createUuid();
    {
        std::lock_guard lock(m_lock);
        m_captureID = captureID;
        m_samples.clear();
        m_level = 0;
        m_limitReported = false;
        m_firstHostTime.reset();
        m_continuousClock = true;
    }

    try {
        // Chunks that arrive before this returns are kept, because accept() checks the capture id
        // and not m_recording.
        openStream(deviceUID, captureID);
    } catch (...) {
        // Clears the capture id and the callbacks, so a failed start leaves no half-open capture
        // behind.
        stop();
        throw;
    }

    std::lock_guard lock(m_lock);
    m_recording = true;
}

void AudioRecorder::openStream(const std::optional<QString> &deviceUID, const QUuid &captureID)
{
    std::optional<std::uint32_t> device;
    if (deviceUID)
        device = m_devices.deviceID(*deviceUID);
    if (!device)
        device = m_devices.defaultInputID();
    if (!device)
        throw AudioRecorderError::noInput();

    try {
        m_stream = m_input.openCapture(*device,
                                       [this, captureID](const AudioInputChunk &chunk) { accept(chunk, captureID); });
    } catch (const AudioInputError &error) {
        switch (error.kind()) {
        case AudioInputError::Kind::NoInput:
            throw AudioRecorderError::noInput();
        case AudioInputError::Kind::FormatUnavailable:
            throw AudioRecorderError::conversionUnavailable();
        case AudioInputError::Kind::SelectionFailed:
            throw AudioRecorderError::selectionFailed(error.status());
        case AudioInputError::Kind::StreamFailed:
            throw AudioRecorderError(error.status(), QString::fromUtf8(error.what()));
        }
        // Reached only by a kind the switch does not name, which is passed on unchanged.
        throw;
    }
}

std::vector<float> AudioRecorder::stop()
{
    // Samples are taken first: that clears the capture id, so chunks arriving while the stream
    // closes are dropped.
    std::vector<float> samples = takeSamples();
    m_stream.reset();
    return samples;
}

std::vector<float> AudioRecorder::takeSamples()
{
    std::vector<float> samples;
    std::lock_guard lock(m_lock);
    m_captureID.reset();
    m_recording = false;
    m_level = 0;
    m_chunkConsumer = nullptr;
    m_limitCallback = nullptr;
    m_firstBufferCallback = nullptr;
    samples.swap(m_samples);
    return samples;
}

void AudioRecorder::accept(const AudioInputChunk &chunk, const QUuid &captureID)
{
    std::unique_lock lock(m_lock);
    if (m_captureID != captureID)
        return;
    updateClock(chunk.hostTime);

    // The buffer never grows past the cap, so this cannot wrap. With 4,799,900 samples stored and
    // a chunk of 320, room is 100: the first 100 are kept and the other 220 dropped.
    const std::size_t room = sampleCap - m_samples.size();
    const std::size_t count = std::min(room, chunk.samples.size());
    // Covers a full buffer and an empty chunk, which would otherwise divide by zero below.
    if (count == 0)
        return;

    const auto taken = chunk.samples.first(count);
    double energy = 0;
    for (const float sample : taken)
        energy += double(sample) * sample;
    // The root mean square, scaled and capped: 0.05 gives 0.6, and anything from about 0.083 up
    // gives 1.
    m_level = std::min(float(std::sqrt(energy / double(count))) * levelScale, 1.0f);
    m_samples.insert(m_samples.end(), taken.begin(), taken.end());
    if (m_chunkConsumer)
        m_chunkConsumer(std::vector<float>(taken.begin(), taken.end()));

    if (m_samples.size() == sampleCap && !m_limitReported) {
        m_limitReported = true;
        auto callback = std::exchange(m_limitCallback, nullptr);
        lock.unlock();
        if (callback)
            MainThread::post(std::move(callback));
    }
}

// With the lock held, before the chunk's samples are appended.
void AudioRecorder::updateClock(const std::optional<double> &hostTime)
{
    if (!hostTime)
        m_continuousClock = false;
    if (m_firstHostTime) {
        // Where this chunk should start if no audio was lost. With a first time of 10.0 s and
        // 32,000 samples stored that is 12.0 s, so a chunk stamped 12.3 s is outside the tolerance
        // and marks the clock as broken until the next start().
        const double expected = *m_firstHostTime + double(m_samples.size()) / sampleRate;
        if (!hostTime || std::abs(*hostTime - expected) > clockTolerance)
            m_continuousClock = false;
    } else if (hostTime) {
        // A time that follows untimed chunks still becomes the first one, although the clock is
        // already marked broken by then.
        m_firstHostTime = hostTime;
        if (m_firstBufferCallback)
            MainThread::post([callback = m_firstBufferCallback, time = *hostTime] { callback(time); });
    }
}

float AudioRecorder::level() const
{
    std::lock_guard lock(m_lock);
    return m_level;
}

double AudioRecorder::capturedDuration() const
{
    std::lock_guard lock(m_lock);
    return double(m_samples.size()) / sampleRate;
}

std::optional<double> AudioRecorder::firstHostTime() const
{
    std::lock_guard lock(m_lock);
    return m_firstHostTime;
}

bool AudioRecorder::continuousClock() const
{
    std::lock_guard lock(m_lock);
    return m_continuousClock;
}

AudioRecorder::ChunkConsumer AudioRecorder::chunkConsumer() const
{
    std::lock_guard lock(m_lock);
    return m_chunkConsumer;
}

void AudioRecorder::setChunkConsumer(ChunkConsumer consumer)
{
    std::lock_guard lock(m_lock);
    m_chunkConsumer = std::move(consumer);
}

OsmetAudioCapture::LimitCallback AudioRecorder::limitCallback() const
{
    std::lock_guard lock(m_lock);
    return m_limitCallback;
}

void AudioRecorder::setLimitCallback(LimitCallback callback)
{
    std::lock_guard lock(m_lock);
    m_limitCallback = std::move(callback);
}

OsmetAudioCapture::FirstBufferCallback AudioRecorder::firstBufferCallback() const
{
    std::lock_guard lock(m_lock);
    return m_firstBufferCallback;
}

void AudioRecorder::setFirstBufferCallback(FirstBufferCallback callback)
{
    std::lock_guard lock(m_lock);
    m_firstBufferCallback = std::move(callback);
}

} // namespace vrell
