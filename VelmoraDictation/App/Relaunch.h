#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <sys/types.h>

// Starting the copy of the application that replaced the running one.
namespace vrell::Relaunch {

inline constexpr std::chrono::seconds longestWait{10};

// The file number of the file at `path`, or none when it cannot be read.
// A copy installed over the running executable has a different one.
std::optional<quint64> executableFileID(const QString &path);

// The program and arguments of the helper: a shell that waits (at most
// `longestWait`) until process `oldProcess` has exited and then runs
// `executable`. The path travels as a positional argument, never as part
// of the command text.
QStringList helperCommand(pid_t oldProcess, const QString &executable);

// Starts the helper detached; false when it could not be started.
bool start(pid_t oldProcess, const QString &executable);

} // namespace vrell::Relaunch
