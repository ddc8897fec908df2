#include "MeetingFiles.h"

#include "FileDescriptor.h"
#include "MeetingStoreError.h"
#include "PrivateFiles.h"
#include "Support/AccountStorage.h"
#include "UuidText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <dirent.h>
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

std::optional<ItemAttributes> attributes(const QString &path)
{
    struct stat status { };
    if (::lstat(native(path).constData(), &status) != 0)
        return std::nullopt;
    return attributesOf(status);
}

ItemAttributes requireAttributes(const QString &path)
{
    struct stat status { };
    if (::lstat(native(path).constData(), &status) != 0)
        throwErrno(path, "lstat");
    return attributesOf(status);
}

QString standardized(const QString &path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

void ensurePrivateFolder(const QString &folder)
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

void prepareRoot(const QString &root)
{
    QString current = standardized(root);
    while (current != QLatin1String("/") && !current.isEmpty()) {
        const auto found = attributes(current);
        if (found && found->type == ItemType::symbolicLink && current != QLatin1String("/tmp")
            && current != QLatin1String("/var"))
            unsafe();
        current = QFileInfo(current).path();
    }
    ensurePrivateFolder(standardized(root));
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
    // The opened file is checked again, so a swap after the validation
    // cannot slip a link or a special file in.
    FileDescriptor fd(::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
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
    PrivateFiles::moveAsideAsBackup(path);
}

void write(const QByteArray &bytes, const QString &path, const QString &root)
{
    validate(path, root);
    ensurePrivateFolder(QFileInfo(standardized(path)).path());
    if (const auto existing = attributes(path); existing && existing->type != ItemType::regularFile)
        unsafe();
    // The temporary file is made 0600 before it takes the target's place.
    PrivateFiles::writeAtomically(path, bytes);
}

QStringList list(const QString &folder)
{
    DIR *directory = ::opendir(native(folder).constData());
    if (!directory)
        throwErrno(folder, "opendir");
    QStringList names;
    errno = 0;
    while (const dirent *entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(QFile::decodeName(name));
    }
    const int code = errno;
    ::closedir(directory);
    if (code != 0) {
        errno = code;
        throwErrno(folder, "readdir");
    }
    return names;
}

void validateTree(const QString &path, const QString &root)
{
    validate(path, root);
    if (requireAttributes(path).type != ItemType::directory)
        return;
    for (const QString &name : list(path))
        validateTree(child(path, name), root);
}

void removeItem(const QString &path, ItemType type)
{
    const int result = type == ItemType::directory ? ::rmdir(native(path).constData())
                                                   : ::unlink(native(path).constData());
    if (result != 0)
        throwErrno(path, type == ItemType::directory ? "rmdir" : "unlink");
}

void removeStaleTemporaries(const QString &folder, const std::function<bool(const QString &target)> &isOurs)
{
    for (const QString &name : list(folder)) {
        const std::optional<QString> target = PrivateFiles::temporaryFileTarget(name);
        if (!target || !isOurs(*target))
            continue;
        const QByteArray entry = native(child(folder, name));
        struct stat status { };
        if (::lstat(entry.constData(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1
            || status.st_uid != ::geteuid())
            continue;
        ::unlink(entry.constData());
    }
}

void removeTree(const QString &path, const QString &root)
{
    validate(path, root);
    const ItemType type = requireAttributes(path).type;
    if (type == ItemType::directory) {
        for (const QString &name : list(path))
            removeTree(child(path, name), root);
    }
    removeItem(path, type);
}

void removeAudio(const QString &meetingFolder, const QString &root)
{
    validate(meetingFolder, root);
    for (const QString &name : list(meetingFolder)) {
        if (!isRecordingFileName(name) && !isTemporaryAudioName(name))
            continue;
        const QString entry = child(meetingFolder, name);
        validate(entry, root);
        if (requireAttributes(entry).type != ItemType::regularFile)
            unsafe();
        removeItem(entry, ItemType::regularFile);
    }
}

QStringList meetingDirectories(const QString &root)
{
    const QString base = standardized(root);
    QStringList folders;
    for (const QString &name : list(base)) {
        if (!UuidText::parse(name))
            continue;
        const QString folder = child(base, name);
        validate(folder, root);
        if (requireAttributes(folder).type != ItemType::directory)
            unsafe();
        ensurePrivateFolder(folder);
        folders.append(folder);
    }
    return folders;
}

} // namespace vrell::MeetingFiles
