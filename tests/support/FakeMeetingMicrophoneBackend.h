#pragma once

#include "Platform/MeetingMicrophoneBackend.h"

#include <memory>
#include <optional>
#include <vector>

namespace vrell::testing {

// What every run of the fake meeting microphone saw, shared by all runs a
// test's factory makes.
struct FakeMicrophoneRuns {
    struct Run {
        std::optional<QString> deviceName;
        MeetingMicrophoneBackend::BufferHandler onBuffer;
        MeetingMicrophoneBackend::ErrorHandler onError;
        bool stopped = false;
    };
    std::vector<Run> runs;
    // The next start throws this text.
    std::optional<QString> startError;

    // Hands a mono 48 kHz buffer to the latest run, as its audio thread would.
    void deliver(const std::vector<float> &samples, HostTime hostTime) const
    {
        runs.back().onBuffer({samples, 1, 48000}, hostTime);
    }
};

// Test double of the meeting microphone: records its runs, delivers by hand.
class FakeMeetingMicrophoneBackend final : public MeetingMicrophoneBackend {
public:
    explicit FakeMeetingMicrophoneBackend(std::shared_ptr<FakeMicrophoneRuns> runs)
        : m_runs(std::move(runs))
    {
    }

    void start(const std::optional<QString> &deviceName, BufferHandler onBuffer, ErrorHandler onError) override
    {
        if (auto error = std::exchange(m_runs->startError, std::nullopt))
            throw MeetingMicrophoneError(*error);
        m_runs->runs.push_back({deviceName, std::move(onBuffer), std::move(onError)});
        m_run = m_runs->runs.size() - 1;
    }

    void stop() override
    {
        if (m_run)
            m_runs->runs[*m_run].stopped = true;
    }

private:
    std::shared_ptr<FakeMicrophoneRuns> m_runs;
    std::optional<std::size_t> m_run;
};

} // namespace vrell::testing
