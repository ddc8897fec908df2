#pragma once

// The system calls the private files' code shares, behind its own functions.
#include "PrivateFiles.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>

namespace vrell::PrivateFileCalls {

[[noreturn]] inline void throwErrno(const QString &path, const char *operation)
{
    const int code = errno;
    throw FileError::fromErrno(path, operation, code);
}

inline QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

inline int duplicated(int folder, const QString &path)
{
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        throwErrno(path, "fcntl");
    return copy;
}

// How many letters and digits a temporary file's name draws.
inline constexpr qsizetype temporaryLetters = 6;
// What ends a temporary file's name, so that no file a user names is taken
// for one: ".index.json.a1B2c3.vrell-save".
inline constexpr char temporaryMark[] = ".vrell-save";

} // namespace vrell::PrivateFileCalls
