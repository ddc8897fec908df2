#pragma once

#include "Platform/AudioProcessList.h"
#include "PulseConnection.h"

#include <memory>

namespace vrell {

// The processes with capture streams (source outputs) and playback streams
// (sink inputs) on the PulseAudio server, named by the client properties each
// stream carries. Every watch has a connection of its own, so stopping it
// stops its thread and with it every change notice.
class PulseAudioProcessList final : public AudioProcessList {
public:
    PulseAudioProcessList() = default;
    ~PulseAudioProcessList() override;

    void start(std::function<void()> changed) override;
    std::vector<AudioProcess> read() override;
    void stop() override;

private:
    static void eventArrived(pa_context *, pa_subscription_event_type_t, std::uint32_t, void *self);
    static void stateChanged(pa_context *context, void *self);

    std::function<void()> m_changed;
    std::unique_ptr<PulseConnection> m_connection;
    // The connection's loop, kept apart so its callbacks never read the
    // pointer above while a stop replaces it.
    PulseLoop *m_loop = nullptr;
};

} // namespace vrell
