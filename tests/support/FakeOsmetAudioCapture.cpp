/*
 * Imitates a recorder without a device: start() opens a capture, deliver() fills it, and stop()
 * hands the samples over and drops both callbacks.
 */
#include "FakeOsmetAudioCapture.h"

#include <utility>

namespace vrell::testing {

void FakeOsmetAudioCapture::start(const std::optional<QString> &deviceUID)
{
    if (recording)
        return;
    // Noted before the error is thrown, so failed attempts are listed too.
    startedDevices.append(deviceUID);
    if (startError)
        throw std::runtime_error(startError->toStdString());
    recording = true;
    samples.clear();
    hostTime.reset();
    continuous = true;
}

std::vector<float> FakeOsmetAudioCapture::stop()
{
    ++stops;
    recording = false;
    m_limit = nullptr;
    m_firstBuffer = nullptr;
    return std::exchange(samples, {});
}

void FakeOsmetAudioCapture::deliver(double seconds, double atHostTime)
{
    // At 16000 samples a second, 0.5 s appends 8000 samples.
    samples.insert(samples.end(), std::size_t(seconds * sampleRate), 0.1f);
    if (!hostTime) {
        hostTime = atHostTime;
        if (m_firstBuffer)
            m_firstBuffer(atHostTime);
    }
}

void FakeOsmetAudioCapture::reachLimit()
{
    // Cleared before the call, so one set callback fires at most once and may install its
    // successor.
    if (auto callback = std::exchange(m_limit, nullptr))
        callback();
}

} // namespace vrell::testing
