#pragma once

#include "Platform/SystemAudioOutput.h"

#include <mutex>
#include <optional>
#include <vector>

namespace vrell::testing {

// Test double of the other applications' recording: counts builds and
// releases, fails either on request, and delivers players' buffers and ends
// and the recording's loss by hand to the latest chain.
class FakeSystemAudioOutput final : public SystemAudioOutput {
public:
    struct Chain {
        SystemAudioHandlers handlers;
        bool released = false;
    };

    std::unique_ptr<SystemAudioChain> build(SystemAudioHandlers handlers) override
    {
        std::lock_guard guard(m_lock);
        ++m_builds;
        if (m_buildError)
            throw SystemAudioError(*m_buildError);
        m_chains.push_back(std::make_shared<Chain>(Chain{std::move(handlers)}));
        return std::make_unique<Handle>(*this, m_chains.back());
    }

    // Every build from now on fails with `error`; none does for std::nullopt.
    // The tap builds on its own thread, so this is set under the lock too.
    void failBuilds(std::optional<QString> error)
    {
        std::lock_guard guard(m_lock);
        m_buildError = std::move(error);
    }
    // The next `count` releases fail.
    void failReleases(int count)
    {
        std::lock_guard guard(m_lock);
        m_failingReleases = count;
    }
    int builds() const
    {
        std::lock_guard guard(m_lock);
        return m_builds;
    }
    int releaseAttempts() const
    {
        std::lock_guard guard(m_lock);
        return m_releaseAttempts;
    }
    bool everythingReleased() const
    {
        std::lock_guard guard(m_lock);
        for (const auto &chain : m_chains)
            if (!chain->released)
                return false;
        return true;
    }
    // A mono 48 kHz buffer of `player` for the latest chain, as the server's
    // thread would hand it.
    void deliver(const std::vector<float> &samples, HostTime hostTime, SystemAudioPlayer player = 1) const
    {
        if (const std::shared_ptr<Chain> chain = latestUnreleased())
            chain->handlers.onBuffer(player, {samples, 1, 48000}, hostTime);
    }
    void endPlayer(SystemAudioPlayer player) const
    {
        if (const std::shared_ptr<Chain> chain = latestUnreleased())
            chain->handlers.playerEnded(player);
    }
    void changeOutput() const { latest()->handlers.outputChanged(); }

private:
    class Handle final : public SystemAudioChain {
    public:
        Handle(FakeSystemAudioOutput &output, std::shared_ptr<Chain> chain)
            : m_output(output)
            , m_chain(std::move(chain))
        {
        }
        std::optional<QString> release() override
        {
            std::lock_guard guard(m_output.m_lock);
            ++m_output.m_releaseAttempts;
            if (m_output.m_failingReleases > 0) {
                --m_output.m_failingReleases;
                return QStringLiteral("Release system audio device failed (-1).");
            }
            m_chain->released = true;
            return std::nullopt;
        }

    private:
        FakeSystemAudioOutput &m_output;
        std::shared_ptr<Chain> m_chain;
    };

    std::shared_ptr<Chain> latest() const
    {
        std::lock_guard guard(m_lock);
        return m_chains.back();
    }
    // The latest chain unless it was released: a release comes from the
    // tap's own thread, so the flag is read under the lock it is set under.
    std::shared_ptr<Chain> latestUnreleased() const
    {
        std::lock_guard guard(m_lock);
        return m_chains.back()->released ? nullptr : m_chains.back();
    }

    mutable std::mutex m_lock;
    std::vector<std::shared_ptr<Chain>> m_chains;
    std::optional<QString> m_buildError;
    int m_builds = 0;
    int m_releaseAttempts = 0;
    int m_failingReleases = 0;
};

} // namespace vrell::testing
