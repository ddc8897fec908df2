#pragma once

#include "ProcessReading.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vrell {

struct AudioProcess;
class AudioProcessList;
class AudioProcessListError;

// Tells its owner, on the main thread, which processes run audio input and
// output whenever that changes, as the whole list at once, each process named
// by the catalogue application it is. Bursts of changes are read once, after
// `coalescingDelay`. Work scheduled for an earlier start or stop carries its
// generation and is dropped.
class AudioProcessWatcher : public QObject {
public:
    struct State {
        enum class Kind { failed, stopped, watching, unsupported };
        Kind kind = Kind::stopped;
        QString message; // only for `failed`: what the user is shown

        static State failed(QString message) { return {Kind::failed, std::move(message)}; }
        friend bool operator==(const State &, const State &) = default;
    };

    AudioProcessWatcher(std::unique_ptr<AudioProcessList> backend, std::chrono::milliseconds coalescingDelay);
    ~AudioProcessWatcher() override;

    std::function<void(const std::vector<ProcessReading> &)> onReadings;
    std::function<void(const State &)> onStateChange;

    const State &state() const { return m_state; }
    std::uint64_t generation() const { return m_generation; }
    bool isReadPending() const { return m_pendingRead.isActive(); }

    // Watches and reports the first list at once; `unsupported` without a
    // sound server. Does nothing while watching.
    void start();
    // A change may have happened: reads once the delay has passed, unless a
    // read is pending already. The owner also calls it after a wake.
    void refresh();
    void stop();

    // The list the owner sees: catalogue identifiers where a process matched,
    // sorted by identifier and then process id; processes without any name
    // are left out.
    static std::vector<ProcessReading> readings(const std::vector<AudioProcess> &processes);

private:
    void readNow(std::uint64_t generation);
    void fail(const AudioProcessListError &error);
    void setState(State state);

    std::unique_ptr<AudioProcessList> m_backend;
    State m_state;
    QTimer m_pendingRead;
    std::uint64_t m_pendingGeneration = 0;
    std::uint64_t m_generation = 0;
};

} // namespace vrell
