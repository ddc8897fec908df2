#pragma once

#include <QString>
#include <optional>

namespace vrell {

// The save dialog an export asks where to write to. Main thread; it may run
// a modal loop, during which other main-thread work goes on.
class ExportFileChooser {
public:
    virtual ~ExportFileChooser() = default;

    // Proposes `filename`, offers only `contentType`; the chosen path, or
    // nothing when the user cancelled.
    virtual std::optional<QString> chooseSavePath(const QString &filename, const QString &contentType) = 0;
};

} // namespace vrell
