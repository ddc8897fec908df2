#include "MeetingFiles.h"

#include "AtomicFileWriter.h"
#include "FileDescriptor.h"
#include "MeetingStoreError.h"
#include "PrivateFiles.h"
#include "Support/AccountStorage.h"
#include "UuidText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrell::MeetingFiles {
namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

[[noreturn]] void unsafe()
{
    throw MeetingStoreError(MeetingStoreError::Kind::unsafePath);
}

[[noreturn]] void throwErrno(const QString &path, const char *operation)
{
    const int code = errno;
    throw FileError::fromErrno(path, operation, code);
}

ItemType typeOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return ItemType::directory;
    if (S_ISREG(mode))
        return ItemType::regularFile;
    if (S_ISLNK(mode))
        return ItemType::symbolicLink;
    return ItemType::other;
}

ItemAttributes attributesOf(const struct stat &status)
{
    return ItemAttributes{typeOf(status.st_mode), quint64(status.st_nlink),
                          QDateTime::fromMSecsSinceEpoch(
                              qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000, Qt::UTC)};
}

// Refuses what may not lie below the root: links, special files, a second
// hard link to a file, and anything that is not this user's.
void requireSafe(const struct stat &status)
{
    const ItemType type = typeOf(status.st_mode);
    if (type != ItemType::directory && type != ItemType::regularFile)
        unsafe();
    if (type == ItemType::regularFile && status.st_nlink >= 2)
        unsafe();
    if (status.st_uid != ::geteuid())
        unsafe();
}

QString child(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

// Removals work through descriptors opened from the root down, each refusing
// a link, and name only entries of a folder opened that way: a name on the
// way swapped for a link after it was checked cannot lead a removal out of
// the library, since nothing is looked up by path again.
namespace BelowRoot {

int openFolderAt(int parent, const QString &name, const QString &path)
{
    const int fd = ::openat(parent, native(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Linux answers a link here with ENOTDIR as often as with ELOOP, and
        // ENOTDIR means that what the name held as it was opened, a link or
        // any other item, was no folder: refused alike, since a look after
        // the open may already see a folder swapped back.
        if (errno == ELOOP || errno == ENOTDIR)
            unsafe();
        throwErrno(path, "openat");
    }
    struct stat status { };
    if (::fstat(fd, &status) != 0) {
        const int code = errno;
        ::close(fd);
        throw FileError::fromErrno(path, "fstat", code);
    }
    if (status.st_uid != ::geteuid()) {
        ::close(fd);
        unsafe();
    }
    return fd;
}

void makePrivate(int folder, const QString &path)
{
    struct stat status { };
    if (::fstat(folder, &status) != 0)
        throwErrno(path, "fstat");
    if ((status.st_mode & 07777) != 0700 && ::fchmod(folder, 0700) != 0)
        throwErrno(path, "fchmod");
}

// A missing folder below the root is created, and each folder below it
// made private, where a write needs it.
enum class Missing { fail, create };

// The root, or a folder inside it, opened one component at a time.
int openFolder(const QString &folder, const QString &root, Missing missing = Missing::fail)
{
    const QString base = standardized(root);
    int current = openFolderAt(AT_FDCWD, base, base);
    QString reached = base;
    for (const QString &piece : standardized(folder).mid(base.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        FileDescriptor previous(current);
        reached = child(reached, piece);
        if (missing == Missing::create && ::mkdirat(previous.get(), native(piece).constData(), 0700) != 0
            && errno != EEXIST)
            throwErrno(reached, "mkdir");
        current = openFolderAt(previous.get(), piece, reached);
        if (missing == Missing::create) {
            try {
                makePrivate(current, reached);
            } catch (...) {
                ::close(current);
                throw;
            }
        }
    }
    return current;
}

int openCheckedFolder(const QString &folder, const QString &root)
{
    if (standardized(folder) == standardized(root))
        prepareRoot(root);
    else
        validate(folder, root);
    return openFolder(folder, root);
}

struct Entry {
    FileDescriptor folder;
    QString name;
};

// The opened folder holding `path` and the path's last name.
Entry entry(const QString &path, const QString &root, Missing missing = Missing::fail)
{
    const QFileInfo candidate(standardized(path));
    return Entry{FileDescriptor(openFolder(candidate.path(), root, missing)), candidate.fileName()};
}

// Like entry(), without a folder (-1) when one on the way does not exist.
Entry entryIfPresent(const QString &path, const QString &root)
{
    const QFileInfo candidate(standardized(path));
    int folder = -1;
    try {
        folder = openFolder(candidate.path(), root);
    } catch (const FileError &error) {
        if (!error.isMissingFile())
            throw;
    }
    return Entry{FileDescriptor(folder), candidate.fileName()};
}

std::optional<struct stat> status(int folder, const QString &name, const QString &path)
{
    struct stat found { };
    if (::fstatat(folder, native(name).constData(), &found, AT_SYMLINK_NOFOLLOW) == 0)
        return found;
    if (errno == ENOENT)
        return std::nullopt;
    throwErrno(path, "fstatat");
}

struct stat safeStatus(int folder, const QString &name, const QString &path)
{
    struct stat status { };
    if (::fstatat(folder, native(name).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        throwErrno(path, "fstatat");
    requireSafe(status);
    return status;
}

void unlink(int folder, const QString &name, const QString &path, int flags)
{
    if (::unlinkat(folder, native(name).constData(), flags) == 0)
        return;
    // The name no longer holds the kind of item examined before: a folder
    // exchanged for a link answers "not a directory", a file exchanged for a
    // folder "is a directory". Refused alike, and nothing was removed.
    if ((flags == AT_REMOVEDIR && errno == ENOTDIR) || (flags == 0 && errno == EISDIR))
        unsafe();
    throwErrno(path, flags == AT_REMOVEDIR ? "rmdir" : "unlink");
}

void removeTree(int parent, const QString &name, const QString &path)
{
    const struct stat status = safeStatus(parent, name, path);
    const bool isFolder = S_ISDIR(status.st_mode);
    if (isFolder) {
        FileDescriptor folder(openFolderAt(parent, name, path));
        struct stat opened { };
        if (::fstat(folder.get(), &opened) != 0)
            throwErrno(path, "fstat");
        // The folder emptied is the one that was examined.
        if (opened.st_dev != status.st_dev || opened.st_ino != status.st_ino)
            unsafe();
        for (const QString &entry : PrivateFiles::list(folder.get(), path))
            removeTree(folder.get(), entry, child(path, entry));
    }
    unlink(parent, name, path, isFolder ? AT_REMOVEDIR : 0);
}

} // namespace BelowRoot
} // namespace

bool isRecordingFileName(const QString &name)
{
    return name == QLatin1String("you.caf") || name == QLatin1String("others.caf");
}

bool isTemporaryAudioName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QStringView extension = QStringView(name).mid(dot + 1);
    return extension == QLatin1String("tmp") || extension == QLatin1String("partial");
}

QString standardized(const QString &path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

namespace {

// The root lies outside what the descriptors below it guard: its ancestors
// are checked by path, so it is made private by path.
void ensurePrivateRoot(const QString &folder)
{
    try {
        AccountStorage::ensurePrivateMeetingDirectory(folder);
    } catch (const FileError &error) {
        // Our own checks (a link, another user's folder, a shared folder)
        // say the location is not ours to use.
        if (error.code() == 0)
            unsafe();
        throw;
    }
}

} // namespace

void prepareRoot(const QString &root)
{
    QString current = standardized(root);
    while (current != QLatin1String("/") && !current.isEmpty()) {
        struct stat status { };
        if (::lstat(native(current).constData(), &status) == 0 && S_ISLNK(status.st_mode)
            && current != QLatin1String("/tmp") && current != QLatin1String("/var"))
            unsafe();
        current = QFileInfo(current).path();
    }
    ensurePrivateRoot(standardized(root));
}

void ensurePrivateFolder(const QString &folder, const QString &root)
{
    FileDescriptor opened(BelowRoot::openFolder(folder, root, BelowRoot::Missing::create));
}

std::optional<ItemAttributes> attributes(const QString &path, const QString &root)
{
    const BelowRoot::Entry found = BelowRoot::entryIfPresent(path, root);
    if (found.folder.get() < 0)
        return std::nullopt;
    const auto status = BelowRoot::status(found.folder.get(), found.name, path);
    return status ? std::optional(attributesOf(*status)) : std::nullopt;
}

ItemAttributes requireAttributes(const QString &path, const QString &root)
{
    const auto found = attributes(path, root);
    if (!found)
        throw FileError::fromErrno(path, "lstat", ENOENT);
    return *found;
}

void validate(const QString &path, const QString &root)
{
    const QString candidate = standardized(path);
    const QString base = standardized(root);
    if (!candidate.startsWith(base + QLatin1Char('/')))
        unsafe();
    prepareRoot(root);
    QString current = base;
    for (const QString &piece : candidate.mid(base.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current = child(current, piece);
        struct stat status { };
        if (::lstat(native(current).constData(), &status) != 0)
            continue;
        requireSafe(status);
    }
}

bool isMissing(const std::exception &error)
{
    const auto *fileError = dynamic_cast<const FileError *>(&error);
    return fileError && fileError->isMissingFile();
}

std::optional<QByteArray> readFile(const QString &path, const QString &root)
{
    validate(path, root);
    // Opened through the folders from the root down and checked once open,
    // so a swap after the validation cannot slip a link, a special file or a
    // folder outside in.
    const BelowRoot::Entry found = BelowRoot::entryIfPresent(path, root);
    if (found.folder.get() < 0)
        return std::nullopt;
    FileDescriptor fd(
        ::openat(found.folder.get(), native(found.name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        if (errno == ELOOP)
            unsafe();
        throwErrno(path, "open");
    }
    struct stat status { };
    if (::fstat(fd.get(), &status) != 0)
        throwErrno(path, "fstat");
    if (!S_ISREG(status.st_mode))
        unsafe();
    requireSafe(status);
    if (status.st_size > readLimit)
        throw FileError(path, QStringLiteral("is larger than %1 bytes").arg(readLimit), EFBIG);
    const QByteArray bytes = PrivateFiles::readOpenFile(fd.get(), path, readLimit);
    if ((status.st_mode & 07777) != 0600 && ::fchmod(fd.get(), 0600) != 0)
        throwErrno(path, "fchmod");
    return bytes;
}

bool isOverReadLimit(const std::exception &error)
{
    const auto *fileError = dynamic_cast<const FileError *>(&error);
    return fileError && fileError->code() == EFBIG;
}

void moveAsideAsBackup(const QString &path, const QString &root)
{
    validate(path, root);
    const BelowRoot::Entry found = BelowRoot::entry(path, root);
    PrivateFiles::moveAsideAsBackup(found.folder.get(), found.name, standardized(path));
}

void write(const QByteArray &bytes, const QString &path, const QString &root)
{
    validate(path, root);
    // The folder is created, made private and written in through the
    // descriptors opened from the root down: what the validation saw may be
    // swapped for a link since, but nothing is looked up by path again.
    const BelowRoot::Entry target = BelowRoot::entry(path, root, BelowRoot::Missing::create);
    if (const auto existing = BelowRoot::status(target.folder.get(), target.name, path);
        existing && !S_ISREG(existing->st_mode))
        unsafe();
    // The temporary file is made 0600 in the opened folder before it takes
    // the target's place.
    AtomicFileWriter writer(target.folder.get(), target.name, standardized(path));
    writer.append(bytes);
    writer.commit();
}

QStringList list(const QString &folder, const QString &root)
{
    FileDescriptor opened(BelowRoot::openFolder(folder, root));
    return PrivateFiles::list(opened.get(), standardized(folder));
}

void validateTree(const QString &path, const QString &root)
{
    validate(path, root);
    if (requireAttributes(path, root).type != ItemType::directory)
        return;
    for (const QString &name : list(path, root))
        validateTree(child(path, name), root);
}

void removeFile(const QString &path, const QString &root)
{
    validate(path, root);
    const BelowRoot::Entry entry = BelowRoot::entry(path, root);
    if (!S_ISREG(BelowRoot::safeStatus(entry.folder.get(), entry.name, path).st_mode))
        unsafe();
    BelowRoot::unlink(entry.folder.get(), entry.name, path, 0);
}

void removeStaleTemporaries(const QString &folder, const QString &root,
                            const std::function<bool(const QString &target)> &isOurs)
{
    FileDescriptor opened(BelowRoot::openCheckedFolder(folder, root));
    PrivateFiles::removeLeftoverSaves(opened.get(), folder, PrivateFiles::SaveNames::markedAndEarlier, isOurs);
}

void removeTree(const QString &path, const QString &root)
{
    validate(path, root);
    const BelowRoot::Entry entry = BelowRoot::entry(path, root);
    BelowRoot::removeTree(entry.folder.get(), entry.name, standardized(path));
}

void removeAudio(const QString &meetingFolder, const QString &root)
{
    FileDescriptor folder(BelowRoot::openCheckedFolder(meetingFolder, root));
    const QString path = standardized(meetingFolder);
    for (const QString &name : PrivateFiles::list(folder.get(), path)) {
        if (!isRecordingFileName(name) && !isTemporaryAudioName(name))
            continue;
        const QString entry = child(path, name);
        if (!S_ISREG(BelowRoot::safeStatus(folder.get(), name, entry).st_mode))
            unsafe();
        BelowRoot::unlink(folder.get(), name, entry, 0);
    }
}

QStringList meetingDirectories(const QString &root)
{
    const QString base = standardized(root);
    FileDescriptor opened(BelowRoot::openFolder(base, root));
    QStringList folders;
    for (const QString &name : PrivateFiles::list(opened.get(), base)) {
        if (!UuidText::parse(name))
            continue;
        const QString folder = child(base, name);
        validate(folder, root);
        const auto status = BelowRoot::status(opened.get(), name, folder);
        if (!status)
            throw FileError::fromErrno(folder, "lstat", ENOENT);
        if (!S_ISDIR(status->st_mode))
            unsafe();
        FileDescriptor meeting(BelowRoot::openFolderAt(opened.get(), name, folder));
        BelowRoot::makePrivate(meeting.get(), folder);
        folders.append(folder);
    }
    return folders;
}

} // namespace vrell::MeetingFiles
