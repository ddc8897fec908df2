#pragma once

#include "MeetingTranscription/MeetingSpeechDecoding.h"
#include "WorkerThread.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace vrell::testing {

// Test double of a meeting recogniser slower than real time: every decode
// waits on a worker thread until the test lets decoding go on, however much
// audio comes meanwhile; then each utterance says the same words.
class FakeSlowRecogniser final : public MeetingSpeechDecoding {
public:
    QCoro::Task<Transcription> transcribe(std::vector<float>) override
    {
        QCoro::Task<Transcription> decoding = runOnWorker([pace = m_pace] {
            std::unique_lock lock(pace->mutex);
            ++pace->started;
            pace->changed.wait(lock, [&] { return pace->goingOn; });
            Transcription transcription;
            transcription.text = QStringLiteral("hello there");
            transcription.confidence = 0.9f;
            return transcription;
        });
        co_return co_await decoding;
    }

    void letDecodingGoOn()
    {
        std::lock_guard lock(m_pace->mutex);
        m_pace->goingOn = true;
        m_pace->changed.notify_all();
    }
    int decodesStarted() const
    {
        std::lock_guard lock(m_pace->mutex);
        return m_pace->started;
    }

private:
    // Shared with decodes still running on workers.
    struct Pace {
        std::mutex mutex;
        std::condition_variable changed;
        bool goingOn = false;
        int started = 0;
    };
    std::shared_ptr<Pace> m_pace = std::make_shared<Pace>();
};

} // namespace vrell::testing
