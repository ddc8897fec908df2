#pragma once

#include "Audio/OsmetAudioCapture.h"

#include <QStringList>
#include <stdexcept>

namespace vrell::testing {

// Test double of the microphone recorder as a narration drives it: the test
// delivers audio, sets the clock flags and calls the callbacks by hand.
class FakeOsmetAudioCapture final : public OsmetAudioCapture {
public:
    static constexpr double sampleRate = 16000;

    void start(const std::optional<QString> &deviceUID) override;
    std::vector<float> stop() override;

    double capturedDuration() const override { return double(samples.size()) / sampleRate; }
    std::optional<double> firstHostTime() const override { return hostTime; }
    bool continuousClock() const override { return continuous; }

    LimitCallback limitCallback() const override { return m_limit; }
    void setLimitCallback(LimitCallback callback) override { m_limit = std::move(callback); }
    FirstBufferCallback firstBufferCallback() const override { return m_firstBuffer; }
    void setFirstBufferCallback(FirstBufferCallback callback) override { m_firstBuffer = std::move(callback); }

    // Appends `seconds` of audio; the first delivery of a capture sets its
    // host time and tells the first-buffer callback.
    void deliver(double seconds, double atHostTime);
    // Tells the limit callback, as 300 s of capture would.
    void reachLimit();

    std::vector<float> samples;
    std::optional<double> hostTime;
    bool continuous = true;
    bool recording = false;
    std::optional<QString> startError;
    QList<std::optional<QString>> startedDevices;
    int stops = 0;

private:
    LimitCallback m_limit;
    FirstBufferCallback m_firstBuffer;
};

} // namespace vrell::testing
