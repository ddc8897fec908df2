#pragma once

#include "ScopedEnvironment.h"

#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace vrell::testing {

// A private PulseAudio daemon for one test process: a null sink "nul" and a
// microphone "mic" (a pipe source) that a thread feeds in real time with a
// 440 Hz sine of amplitude 0.5 at 16 kHz, or with the given 16 kHz recording
// played over and over, in its own runtime directory, so tests
// run in parallel never meet. The process's XDG_RUNTIME_DIR and HOME point at it
// while it lives.
class PulseAudioDaemon {
public:
    explicit PulseAudioDaemon(std::vector<float> microphoneLoop = {});
    ~PulseAudioDaemon();

    PulseAudioDaemon(const PulseAudioDaemon &) = delete;
    PulseAudioDaemon &operator=(const PulseAudioDaemon &) = delete;

    bool isRunning() const { return m_running; }
    // Runs pactl against the daemon; true when it exits with status 0.
    bool pactl(const QStringList &arguments) const;
    // Frames the microphone has been fed so far; frame n is sample n of the
    // loop (modulo its length).
    std::int64_t framesFed() const { return m_framesFed; }

private:
    void feedMicrophone(const QString &fifo);

    std::vector<float> m_microphoneLoop;
    ScopedEnvironment m_environment;
    QTemporaryDir m_runtime;
    std::atomic<bool> m_feeding{true};
    std::atomic<std::int64_t> m_framesFed{0};
    std::thread m_feeder;
    bool m_running = false;
};

} // namespace vrell::testing
