#pragma once

#include "MeetingTranscription/MeetingPipeline.h"
#include "MeetingTranscription/MeetingSpeechDecoding.h"
#include "MeetingTranscription/MeetingSpeechScoring.h"

#include "WorkerThread.h"

#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace vrell::testing {

// A gate that worker threads wait at until the test opens it; counts who
// arrived, so a test can wait until the pipeline is inside a call.
class Latch {
public:
    explicit Latch(bool open = true)
        : m_open(open)
    {
    }

    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void pass()
    {
        std::unique_lock lock(m_mutex);
        ++m_arrivals;
        m_changed.wait(lock, [this] { return m_open; });
    }
    int arrivals() const
    {
        std::lock_guard lock(m_mutex);
        return m_arrivals;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open;
    int m_arrivals = 0;
};

// Test double of the voice-activity detector: a frame is speech when any
// sample's magnitude reaches 0.1. Each call passes the latch on a worker
// thread, as the real detector runs off the pipeline's thread.
class FakeSpeechScorer final : public MeetingSpeechScoring {
public:
    struct Call {
        MeetingTrack track;
        std::size_t count;
        bool reset;
    };

    QCoro::Task<float> score(std::vector<float> samples, MeetingTrack track, bool reset) override
    {
        calls.push_back({track, samples.size(), reset});
        QCoro::Task<float> scoring = runOnWorker([latch = &latch, samples = std::move(samples)] {
            latch->pass();
            for (float sample : samples) {
                if (std::abs(sample) >= 0.1f)
                    return 0.9f;
            }
            return 0.0f;
        });
        co_return co_await scoring;
    }

    Latch latch;
    // Made and read on the pipeline's thread only.
    std::vector<Call> calls;
};

// Test double of the recogniser: a scripted result (or error) for each
// utterance's samples, produced on a worker thread behind the latch.
class FakeSpeechDecoder final : public MeetingSpeechDecoding {
public:
    using Script = std::function<Transcription(const std::vector<float> &)>;

    explicit FakeSpeechDecoder(Script script = sayTheSame(QStringLiteral("we ship the release on friday"), 0.9f))
        : m_script(std::move(script))
    {
    }

    static Script sayTheSame(QString text, float confidence)
    {
        return [text, confidence](const std::vector<float> &) {
            Transcription transcription;
            transcription.text = text;
            transcription.confidence = confidence;
            transcription.languageCode = QStringLiteral("en");
            return transcription;
        };
    }

    QCoro::Task<Transcription> transcribe(std::vector<float> samples) override
    {
        decoded.push_back(samples);
        QCoro::Task<Transcription> decoding = runOnWorker(
            [latch = &latch, script = m_script, samples = std::move(samples)] {
                latch->pass();
                return script(samples);
            });
        co_return co_await decoding;
    }

    Latch latch;
    // The samples of every decode, on the pipeline's thread.
    std::vector<std::vector<float>> decoded;

private:
    Script m_script;
};

// Collects a pipeline's events in order.
struct EventLog {
    MeetingPipeline::EventHandler handler()
    {
        return [this](MeetingPipeline::Event event) -> QCoro::Task<void> {
            events.push_back(std::move(event));
            co_return;
        };
    }
    std::vector<MeetingPipeline::Event> ofKind(MeetingPipeline::Event::Kind kind) const
    {
        std::vector<MeetingPipeline::Event> matching;
        for (const MeetingPipeline::Event &event : events) {
            if (event.kind == kind)
                matching.push_back(event);
        }
        return matching;
    }

    std::vector<MeetingPipeline::Event> events;
};

} // namespace vrell::testing
