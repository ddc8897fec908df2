#include "AtomicFileWriter.h"

#include "FileDescriptor.h"
#include "PrivateFileCalls.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vrell {

using namespace PrivateFileCalls;

namespace {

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

bool isSameFile(const FileIdentity &one, const FileIdentity &other)
{
    return one.device == other.device && one.inode == other.inode;
}

// Whether `moved` is the version `before` names, after a rename that set
// its change time.
bool isMovedVersion(const FileIdentity &moved, const FileIdentity &before)
{
    return isSameFile(moved, before) && moved.size == before.size && moved.modifiedSeconds == before.modifiedSeconds
        && moved.modifiedNanoseconds == before.modifiedNanoseconds;
}

// Opens the entry `name` of `folder` without reading it or following a link.
// While it is held its inode cannot be freed and given to another file, so
// that inode under a name later is this file. Nothing, with errno set, when
// it cannot be opened.
std::unique_ptr<FileDescriptor> holdFile(int folder, const QByteArray &name, FileIdentity &identity)
{
    auto held = std::make_unique<FileDescriptor>(::openat(folder, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (held->get() < 0)
        return nullptr;
    struct stat status { };
    if (::fstat(held->get(), &status) != 0)
        return nullptr;
    identity = FileIdentity::of(status);
    return held;
}

QByteArray temporaryLettersDrawn()
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray letters(temporaryLetters, Qt::Uninitialized);
    for (char &letter : letters)
        letter = alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))];
    return letters;
}

} // namespace

AtomicFileWriter::AtomicFileWriter(QString path, const QString &ownRoot, Exchange exchange)
    : m_path(std::move(path))
    , m_exchange(std::move(exchange))
    , m_folder(PrivateFiles::openFolder(QFileInfo(m_path).path(), ownRoot))
    , m_name(nativePath(QFileInfo(m_path).fileName()))
{
    createTemporaryFile();
}

AtomicFileWriter::AtomicFileWriter(int folder, const QString &name, QString path, Exchange exchange)
    : m_path(std::move(path))
    , m_exchange(std::move(exchange))
    , m_folder(duplicated(folder, m_path))
    , m_name(nativePath(name))
{
    createTemporaryFile();
}

void AtomicFileWriter::createTemporaryFile()
{
    if (!m_exchange) {
        m_exchange = [](int folder, const char *first, const char *second) {
            return ::renameat2(folder, first, folder, second, RENAME_EXCHANGE);
        };
    }
    // Made private from the start, in the opened folder, never through a
    // link; a name another file holds is drawn again.
    for (int attempt = 0; attempt < 64 && m_fd < 0; ++attempt) {
        m_temporaryName = '.' + m_name + '.' + temporaryLettersDrawn() + temporaryMark;
        m_fd = ::openat(m_folder, m_temporaryName.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        const int code = errno;
        ::close(std::exchange(m_folder, -1));
        errno = code;
        throwErrno(m_path, "create temporary file");
    }
    // Created with at most 0600; a strict umask could leave less.
    if (::fchmod(m_fd, 0600) != 0) {
        const int code = errno;
        ::close(std::exchange(m_fd, -1));
        removeTemporaryFile();
        ::close(std::exchange(m_folder, -1));
        errno = code;
        throwErrno(m_path, "fchmod");
    }
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        removeTemporaryFile();
    }
    if (m_folder >= 0)
        ::close(m_folder);
}

void AtomicFileWriter::removeTemporaryFile() const
{
    ::unlinkat(m_folder, m_temporaryName.constData(), 0);
}

void AtomicFileWriter::append(QByteArrayView bytes)
{
    writeAll(m_fd, bytes, m_path);
    m_synced = false;
}

void AtomicFileWriter::sync()
{
    if (::fsync(m_fd) != 0)
        throwErrno(m_path, "fsync");
    m_synced = true;
}

void AtomicFileWriter::closeSynced()
{
    if (!m_synced)
        sync();
    if (::close(std::exchange(m_fd, -1)) != 0)
        abandon("close");
}

void AtomicFileWriter::abandon(const char *operation)
{
    const int code = errno;
    removeTemporaryFile();
    errno = code;
    throwErrno(m_path, operation);
}

bool AtomicFileWriter::refuse()
{
    removeTemporaryFile();
    return false;
}

void AtomicFileWriter::commit()
{
    closeSynced();
    if (::renameat(m_folder, m_temporaryName.constData(), m_folder, m_name.constData()) != 0)
        abandon("rename");
    ::fsync(m_folder);
}

bool AtomicFileWriter::commitReplacing(const std::optional<FileIdentity> &expected)
{
    closeSynced();
    const bool replaced = expected ? swapInIfStill(*expected) : moveInIfAbsent();
    if (replaced)
        ::fsync(m_folder);
    return replaced;
}

bool AtomicFileWriter::moveInIfAbsent()
{
    if (::renameat2(m_folder, m_temporaryName.constData(), m_folder, m_name.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return refuse();
    if (errno != EINVAL)
        abandon("rename");
    return renameIfStill(std::nullopt);
}

// For a file system without the swap: a last look right before the rename.
bool AtomicFileWriter::renameIfStill(const std::optional<FileIdentity> &expected)
{
    struct stat status { };
    const bool present = ::fstatat(m_folder, m_name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (!present && errno != ENOENT)
        abandon("lstat");
    if ((present ? std::optional(FileIdentity::of(status)) : std::nullopt) != expected)
        return refuse();
    if (::renameat(m_folder, m_temporaryName.constData(), m_folder, m_name.constData()) != 0)
        abandon("rename");
    return true;
}

// The swap is atomic, so what held the target's place is looked at after it:
// a file another writer put there after the caller's last look goes back.
bool AtomicFileWriter::swapInIfStill(const FileIdentity &expected)
{
    // A last look first: the swap sets the change time of what it moves, so
    // only a look before it tells a rewrite in place whose modification time
    // was set back.
    FileIdentity present;
    const std::unique_ptr<FileDescriptor> judged = holdFile(m_folder, m_name, present);
    if (!judged) {
        if (errno == ENOENT)
            return refuse();
        abandon("open");
    }
    if (present != expected)
        return refuse();
    FileIdentity ours;
    const std::unique_ptr<FileDescriptor> own = holdFile(m_folder, m_temporaryName, ours);
    if (!own)
        abandon("open");
    if (m_exchange(m_folder, m_temporaryName.constData(), m_name.constData()) != 0) {
        if (errno == ENOENT)
            return refuse();
        if (errno != EINVAL)
            abandon("rename");
        return renameIfStill(expected);
    }
    struct stat displaced { };
    if (::fstatat(m_folder, m_temporaryName.constData(), &displaced, AT_SYMLINK_NOFOLLOW) == 0
        && isMovedVersion(FileIdentity::of(displaced), present)) {
        removeTemporaryFile();
        return true;
    }
    return swapBack(ours);
}

// The other writer may rename again while its file goes back: what each
// swap back takes out of the target's place must be the file the swap before
// put there, else it is that writer's newer file and goes back in turn. Only
// our own file, held open by the caller, is removed; should a swap back
// fail, the other writer's file stays under the temporary name.
bool AtomicFileWriter::swapBack(const FileIdentity &ours)
{
    FileIdentity placed = ours;
    std::unique_ptr<FileDescriptor> placedHeld;
    // More rounds than this are a writer renaming in a loop.
    for (int round = 0; round < 16; ++round) {
        FileIdentity restoring;
        std::unique_ptr<FileDescriptor> held = holdFile(m_folder, m_temporaryName, restoring);
        if (!held)
            throwErrno(m_path, "open");
        if (m_exchange(m_folder, m_temporaryName.constData(), m_name.constData()) != 0)
            throwErrno(m_path, "rename");
        struct stat taken { };
        if (::fstatat(m_folder, m_temporaryName.constData(), &taken, AT_SYMLINK_NOFOLLOW) != 0)
            throwErrno(m_path, "lstat");
        if (isSameFile(FileIdentity::of(taken), placed)) {
            if (isSameFile(placed, ours))
                removeTemporaryFile();
            return false;
        }
        placed = restoring;
        placedHeld = std::move(held);
    }
    return false;
}

} // namespace vrell
