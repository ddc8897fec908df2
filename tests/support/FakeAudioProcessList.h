#pragma once

#include "Platform/AudioProcessList.h"

#include <optional>

namespace vrell::testing {

// Test double: reports the processes the test sets, fails where the test
// says, and lets the test deliver change notices. A test that keeps a
// pointer to it after handing it over reaches it through `state`.
class FakeAudioProcessList final : public AudioProcessList {
public:
    struct State {
        std::vector<AudioProcess> processes;
        bool serverReachable = true;
        std::optional<int> startFailure;
        std::optional<int> readFailure;
        std::optional<int> stopFailure;
        std::function<void()> changed;
        int starts = 0;
        int reads = 0;
        int stops = 0;
    };

    explicit FakeAudioProcessList(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }

    void start(std::function<void()> changed) override;
    std::vector<AudioProcess> read() override;
    void stop() override;

private:
    std::shared_ptr<State> m_state;
};

} // namespace vrell::testing
