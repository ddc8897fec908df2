#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrell::testing {

// Rewrites a file in place with as many other bytes and sets its access and
// modification times back, as a tool hiding an edit would: only the change
// time still tells. A coarse clock can give a rewrite the change time the
// file already had, so it is done again until the clock has moved on.
inline void rewriteKeepingTimes(const QString &path, const QByteArray &bytes)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat before { };
    ASSERT_EQ(::lstat(native.constData(), &before), 0);
    ASSERT_EQ(qint64(before.st_size), bytes.size());
    struct stat after { };
    do {
        const int fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0), ssize_t(bytes.size()));
        const timespec times[2]{before.st_atim, before.st_mtim};
        ASSERT_EQ(::futimens(fd, times), 0);
        ASSERT_EQ(::fstat(fd, &after), 0);
        ::close(fd);
    } while (after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

} // namespace vrell::testing
