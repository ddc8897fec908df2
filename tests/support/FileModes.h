#pragma once

#include <QFile>
#include <QString>
#include <sys/stat.h>

namespace vrell::testing {

// The permission bits of a path (its own, without following a link), or -1.
inline int fileMode(const QString &path)
{
    struct stat status { };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

} // namespace vrell::testing
