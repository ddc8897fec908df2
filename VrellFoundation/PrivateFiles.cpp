#include "PrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrell {

FileError::FileError(const QString &path, const QString &what, int code)
    : std::runtime_error(QStringLiteral("%1: %2").arg(path, what).toStdString())
    , m_path(path)
    , m_code(code)
{
}

namespace {

[[noreturn]] void throwErrno(const QString &path, const char *operation)
{
    const int code = errno;
    throw FileError(
        path,
        QStringLiteral("%1 failed: %2").arg(QLatin1String(operation), QString::fromLocal8Bit(std::strerror(code))),
        code);
}

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

void writeAll(int fd, QByteArrayView bytes, const QString &path)
{
    const char *cursor = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, cursor, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(path, "write");
        }
        cursor += written;
        left -= written;
    }
}

void syncDirectory(const QString &directory)
{
    FileDescriptor fd(::open(nativePath(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

} // namespace

AtomicFileWriter::AtomicFileWriter(QString path)
    : m_path(std::move(path))
{
    const QFileInfo target(m_path);
    m_temporaryPath = nativePath(target.path() + QLatin1Char('/') + QLatin1Char('.') + target.fileName()
                                 + QStringLiteral(".XXXXXX"));
    m_fd = ::mkostemp(m_temporaryPath.data(), O_CLOEXEC);
    if (m_fd < 0)
        throwErrno(m_path, "create temporary file");
    // mkostemp creates at most 0600; a strict umask could leave less.
    if (::fchmod(m_fd, 0600) != 0) {
        const int code = errno;
        ::close(std::exchange(m_fd, -1));
        ::unlink(m_temporaryPath.constData());
        errno = code;
        throwErrno(m_path, "fchmod");
    }
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_temporaryPath.constData());
    }
}

void AtomicFileWriter::append(QByteArrayView bytes)
{
    writeAll(m_fd, bytes, QFile::decodeName(m_temporaryPath));
}

void AtomicFileWriter::commit()
{
    const QString temporary = QFile::decodeName(m_temporaryPath);
    if (::fsync(m_fd) != 0)
        throwErrno(temporary, "fsync");
    const int fd = std::exchange(m_fd, -1);
    const bool closed = ::close(fd) == 0;
    const int closeError = errno;
    if (!closed || ::rename(m_temporaryPath.constData(), nativePath(m_path).constData()) != 0) {
        const int code = closed ? errno : closeError;
        ::unlink(m_temporaryPath.constData());
        errno = code;
        throwErrno(m_path, closed ? "rename" : "close");
    }
    syncDirectory(QFileInfo(m_path).path());
}

namespace PrivateFiles {

void ensureDirectory(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat status { };
    if (::lstat(nativePath(absolute).constData(), &status) != 0) {
        if (errno != ENOENT)
            throwErrno(absolute, "lstat");
        const QString parent = QFileInfo(absolute).path();
        if (parent != absolute && !QFileInfo::exists(parent))
            ensureDirectory(parent);
        if (::mkdir(nativePath(absolute).constData(), 0700) != 0 && errno != EEXIST)
            throwErrno(absolute, "mkdir");
        if (::lstat(nativePath(absolute).constData(), &status) != 0)
            throwErrno(absolute, "lstat");
    }
    if (S_ISLNK(status.st_mode))
        throw FileError(absolute, QStringLiteral("is a symbolic link"), 0);
    if (!S_ISDIR(status.st_mode))
        throw FileError(absolute, QStringLiteral("is not a directory"), ENOTDIR);
    if (status.st_uid != ::geteuid())
        throw FileError(absolute, QStringLiteral("is owned by another user"), 0);
    if ((status.st_mode & 07777) != 0700 && ::chmod(nativePath(absolute).constData(), 0700) != 0)
        throwErrno(absolute, "chmod");
}

void writeAtomically(const QString &path, const QByteArray &bytes)
{
    AtomicFileWriter writer(path);
    writer.append(bytes);
    writer.commit();
}

std::optional<QByteArray> read(const QString &path, qint64 maxBytes)
{
    FileDescriptor fd(::open(nativePath(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throwErrno(path, "open");
    }
    struct stat status { };
    if (::fstat(fd.get(), &status) != 0)
        throwErrno(path, "fstat");
    if (!S_ISREG(status.st_mode))
        throw FileError(path, QStringLiteral("is not a regular file"), 0);
    if (status.st_uid != ::geteuid())
        throw FileError(path, QStringLiteral("is owned by another user"), 0);
    if (status.st_size > maxBytes)
        throw FileError(path, QStringLiteral("is larger than %1 bytes").arg(maxBytes), EFBIG);

    QByteArray bytes;
    bytes.reserve(qsizetype(status.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(path, "read");
        }
        if (got == 0)
            break;
        if (bytes.size() + got > maxBytes)
            throw FileError(path, QStringLiteral("is larger than %1 bytes").arg(maxBytes), EFBIG);
        bytes.append(buffer, got);
    }
    return bytes;
}

QString preserveAsBackup(const QString &path, const QByteArray &bytes)
{
    const QString backup = path + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral(".bak");
    writeAtomically(backup, bytes);
    return backup;
}

void remove(const QString &path)
{
    if (::unlink(nativePath(path).constData()) != 0 && errno != ENOENT)
        throwErrno(path, "unlink");
}

} // namespace PrivateFiles
} // namespace vrell
