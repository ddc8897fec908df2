#pragma once

#include "Clock.h"
#include "DiagnosticsRecorder.h"
#include "SerialExecutor.h"

#include <QMap>
#include <QString>
#include <functional>

namespace vrell {

// The last facts each component of the dictation road reported, mirrored
// into "runtime-status.json" in the state directory for someone inspecting
// an installation. Fire-and-forget: recording never fails or blocks, and
// the file holds only what this process recorded.
class RuntimeDiagnostics final : public DiagnosticsRecorder {
public:
    using Fields = QMap<QString, QString>;

    RuntimeDiagnostics(const Clock &clock, std::function<QString()> stateDirectory);

    // Callable from any thread; applied in call order on the diagnostics queue.
    void record(const QString &component, const Fields &fields) override;

    // Blocks until every record made before the call is written (or given up).
    void drain();

    // Text forms of recorded values: "true"/"false", and numbers in their
    // shortest round-trip form with ".0" kept on whole numbers ("0.5", "16000.0").
    static QString text(bool value);
    static QString text(double value);

private:
    void apply(const QString &component, Fields fields);

    const Clock &m_clock;
    std::function<QString()> m_stateDirectory;
    // Touched only on m_queue.
    QMap<QString, Fields> m_snapshot;
    SerialExecutor m_queue;
};

} // namespace vrell
