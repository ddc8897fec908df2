#pragma once

#include <QMap>
#include <QString>

namespace vrell {

// Where components report the facts that explain their state; the runtime
// status snapshot in the application, memory in tests. Fire-and-forget.
class DiagnosticsRecorder {
public:
    virtual ~DiagnosticsRecorder() = default;
    virtual void record(const QString &component, const QMap<QString, QString> &fields) = 0;
};

} // namespace vrell
