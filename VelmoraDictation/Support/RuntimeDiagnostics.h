#pragma once

#include "Clock.h"
#include "DiagnosticsRecorder.h"
#include "SerialExecutor.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace vrell {

// The last facts each component of the dictation road reported, mirrored
// into "runtime-status.json" in the state directory for someone inspecting
// an installation. Fire-and-forget: recording never fails or blocks, and
// the file holds only what this process recorded.
//
// Writes are coalesced: however fast records arrive, at most one write waits
// on the diagnostics queue, it writes the latest snapshot, and writes are
// spaced by minimumWriteInterval. A burst of records therefore costs neither
// memory nor a backlog of writes at shutdown.
class RuntimeDiagnostics final : public DiagnosticsRecorder {
public:
    using Fields = QMap<QString, QString>;
    // Replaces a file's content atomically; throws on failure.
    using FileWriter = std::function<void(const QString &path, const QByteArray &bytes)>;

    static constexpr std::chrono::milliseconds minimumWriteInterval{250};

    RuntimeDiagnostics(const Clock &clock, std::function<QString()> stateDirectory,
                       FileWriter writeFile = defaultFileWriter());
    // Writes the latest snapshot at most once, without waiting out the interval.
    ~RuntimeDiagnostics() override;

    // Callable from any thread; applied in call order.
    void record(const QString &component, const Fields &fields) override;

    // Blocks until every record made before the call is written (or given up),
    // writing at once rather than after the interval.
    void drain();

    // Text forms of recorded values: "true"/"false", and numbers in their
    // shortest round-trip form with ".0" kept on whole numbers ("0.5", "16000.0").
    static QString text(bool value);
    static QString text(double value);

private:
    static FileWriter defaultFileWriter();
    void writeLatest();
    void waitForWriteSlot(std::unique_lock<std::mutex> &lock);
    void write(const QMap<QString, Fields> &snapshot);

    const Clock &m_clock;
    std::function<QString()> m_stateDirectory;
    FileWriter m_writeFile;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Guarded by m_mutex.
    QMap<QString, Fields> m_snapshot;
    bool m_writeQueued = false;
    bool m_writeNow = false;
    bool m_stopping = false;

    // Touched only on m_queue.
    std::optional<Clock::MonotonicTime> m_lastWrite;
    // Last, so its worker stops before the state it uses goes away.
    SerialExecutor m_queue;
};

} // namespace vrell
