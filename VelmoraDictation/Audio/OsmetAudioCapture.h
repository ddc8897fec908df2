#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace vrell {

// What the companion narration session drives of the microphone recorder.
// Callbacks are set before start(); both are told at most once per capture,
// later, on the main thread.
class OsmetAudioCapture {
public:
    using LimitCallback = std::function<void()>;
    using FirstBufferCallback = std::function<void(double hostTime)>;

    virtual ~OsmetAudioCapture() = default;

    // Ignored while recording. Throws AudioRecorderError.
    virtual void start(const std::optional<QString> &deviceUID) = 0;
    // The captured 16 kHz mono samples; clears the callbacks.
    virtual std::vector<float> stop() = 0;

    virtual double capturedDuration() const = 0;
    // Monotonic seconds of the first buffer that carried a time.
    virtual std::optional<double> firstHostTime() const = 0;
    // False once a buffer came without a time or drifted from the sample count.
    virtual bool continuousClock() const = 0;

    virtual LimitCallback limitCallback() const = 0;
    virtual void setLimitCallback(LimitCallback callback) = 0;
    virtual FirstBufferCallback firstBufferCallback() const = 0;
    virtual void setFirstBufferCallback(FirstBufferCallback callback) = 0;
};

} // namespace vrell
