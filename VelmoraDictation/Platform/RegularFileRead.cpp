/*
 * Reads a whole file into memory under a size limit. The type and size checks use the open
 * descriptor, not the path, so they hold for the very file that is read.
 */
#include "RegularFileRead.h"

#include "FileDescriptor.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrell {

namespace {

RegularFileRead failure(int error)
{
    return {RegularFileRead::Outcome::failed, {}, QString::fromLocal8Bit(std::strerror(error))};
}

} // namespace

RegularFileRead RegularFileRead::from(const QString &path, qint64 limit, qint64 chunk)
{
    // The C string passed to open() would end at the NUL and name a different path.
    if (path.contains(QChar(u'\0')))
        return failure(EINVAL);
    const QByteArray native = QFile::encodeName(path);
    const FileDescriptor fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return failure(errno);
    struct stat status { };
    if (::fstat(fd.get(), &status) != 0)
        return failure(errno);
    if (!S_ISREG(status.st_mode) || status.st_size > limit)
        return {Outcome::refused, {}, {}};

    QByteArray bytes;
    while (bytes.size() <= limit) {
        // Asks for one byte beyond the limit to notice growth: with limit 10 and chunk 4 the reads
        // ask for 4, 4 and 3, and an eleventh byte means the file grew.
        const qint64 wanted = std::min(chunk, limit + 1 - qint64(bytes.size()));
        const qsizetype held = bytes.size();
        bytes.resize(held + wanted);
        const ssize_t got = ::read(fd.get(), bytes.data() + held, size_t(wanted));
        if (got < 0) {
            // Saved first, since resize() may change errno.
            const int error = errno;
            bytes.resize(held);
            if (error == EINTR)
                continue;
            return failure(error);
        }
        bytes.resize(held + got);
        if (got == 0)
            break;
    }
    if (bytes.size() > limit)
        return {Outcome::grew, {}, {}};
    return {Outcome::read, bytes, {}};
}

} // namespace vrell
