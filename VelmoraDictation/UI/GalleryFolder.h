#pragma once

#include <QDir>
#include <optional>

class QCoreApplication;

namespace vrell {

// The "--out DIR" folder of a gallery tool, created when missing. On a
// missing option or a folder that cannot be made it prints why and gives
// nothing; `failureStatus` then holds the exit status (2 usage, 1 failure).
std::optional<QDir> galleryFolder(const QCoreApplication &application, const char *toolName, int &failureStatus);

} // namespace vrell
