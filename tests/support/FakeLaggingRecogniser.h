#pragma once

#include "MeetingTranscription/MeetingSpeechDecoding.h"
#include "WorkerThread.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace vrell::testing {

// Test double of a meeting recogniser slower than speech: decoding n seconds
// of audio takes `slowness` × n seconds of the meeting, counted on the
// meeting's own time, which the test moves on as it delivers the audio, so
// the recogniser falls behind by the same amount however busy the machine
// is. Once the meeting is over it decodes at once. Each utterance says the
// same words.
class FakeLaggingRecogniser final : public MeetingSpeechDecoding {
public:
    explicit FakeLaggingRecogniser(double slowness)
        : m_slowness(slowness)
    {
    }

    QCoro::Task<Transcription> transcribe(std::vector<float> samples) override
    {
        const double audioSeconds = double(samples.size()) / 16000;
        QCoro::Task<Transcription> decoding = runOnWorker([clock = m_clock, audioSeconds, slowness = m_slowness] {
            std::unique_lock lock(clock->mutex);
            ++clock->started;
            const double ready = clock->meetingSeconds + slowness * audioSeconds;
            clock->changed.wait(lock, [&] { return clock->over || clock->meetingSeconds >= ready; });
            Transcription transcription;
            transcription.text = QStringLiteral("hello there");
            transcription.confidence = 0.9f;
            return transcription;
        });
        co_return co_await decoding;
    }

    // The meeting has gone on this far.
    void meetingReached(double seconds)
    {
        std::lock_guard lock(m_clock->mutex);
        m_clock->meetingSeconds = seconds;
        m_clock->changed.notify_all();
    }
    void meetingEnded()
    {
        std::lock_guard lock(m_clock->mutex);
        m_clock->over = true;
        m_clock->changed.notify_all();
    }
    int decodesStarted() const
    {
        std::lock_guard lock(m_clock->mutex);
        return m_clock->started;
    }

private:
    // Shared with decodes still running on workers.
    struct Clock {
        std::mutex mutex;
        std::condition_variable changed;
        double meetingSeconds = 0;
        bool over = false;
        int started = 0;
    };
    const double m_slowness;
    std::shared_ptr<Clock> m_clock = std::make_shared<Clock>();
};

} // namespace vrell::testing
