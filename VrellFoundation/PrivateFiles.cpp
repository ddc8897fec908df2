/*
 * Keeps files and folders private to the effective user: it creates folders, opens, reads,
 * replaces and sets files aside, and clears leftovers of interrupted saves. The path overloads of
 * reading, makePrivate(), moveAsideAsBackup() and remove() pass AT_FDCWD to the folder overloads,
 * where `name` is what the system call uses and `path` serves the messages. Reading opens first,
 * then checks type, owner and size on the descriptor, so the checks and the bytes concern the same
 * file. Writing goes through an AtomicFileWriter, whose append() must come before commit().
 * Backups and temporary files are found by the shape of their names, so the code that builds those
 * names and the code that parses them must change together.
 */
#include "PrivateFiles.h"

#include "AtomicFileWriter.h"
#include "FileDescriptor.h"
#include "PrivateFileCalls.h"
#include "UuidText.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrell {

using namespace PrivateFileCalls;

FileError::FileError(const QString &path, const QString &what, int code)
    : std::runtime_error(QStringLiteral("%1: %2").arg(path, what).toStdString())
    , m_path(path)
    , m_code(code)
{
}

FileError FileError::fromErrno(const QString &path, const char *operation, int code)
{
    return FileError(
        path,
        QStringLiteral("%1 failed: %2").arg(QLatin1String(operation), QString::fromLocal8Bit(std::strerror(code))),
        code);
}

namespace {

QString absolutePath(const QString &path)
{
    // Cleaning works on the text alone, so a path that does not exist yet is handled too and links
    // in it stay unresolved. isAtOrBelow() compares text and needs both sides in this form.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool isAtOrBelow(const QString &path, const QString &root)
{
    // The added slash keeps siblings out: with root "/home/u/app", "/home/u/app/x" matches and
    // "/home/u/apple" does not. The root "/" already ends in a slash, and a second one would match
    // no clean path.
    return path == root || path.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/'));
}

// How an existing directory named by path is treated: the application's own
// folder is made private (the levels below it are made through descriptors,
// see makeOwnLevel()); anything else is left as it is.
enum class LevelRule { OwnRoot, LeaveExisting };

// A folder marked for sharing (like /tmp) is never taken over.
bool isSharedFolder(mode_t mode)
{
    // One of the two bits is enough. Mode 01777 has both; 0775 has neither, so a folder writable
    // by its group is not counted as shared.
    return (mode & S_ISVTX) != 0 || (mode & S_IWOTH) != 0;
}

// Climbs to the nearest existing parent, then creates the missing levels on the way back down. A
// parent that exists is not visited, so its owner and mode are not examined; the checks below
// apply to `path` itself and to the levels made here.
void makeLevel(const QString &path, LevelRule rule)
{
    struct stat status { };
    bool created = false;
    if (::lstat(nativePath(path).constData(), &status) != 0) {
        if (errno != ENOENT)
            throwErrno(path, "lstat");
        const QString parent = QFileInfo(path).path();
        // The root directory is its own parent, so the first test ends the climb there.
        if (parent != path && !QFileInfo::exists(parent))
            makeLevel(parent, LevelRule::LeaveExisting);
        if (::mkdir(nativePath(path).constData(), 0700) != 0) {
            // Another process may have made the folder since the lstat() above. `created` then
            // stays false and the folder is judged as one that already existed.
            if (errno != EEXIST)
                throwErrno(path, "mkdir");
        } else {
            created = true;
        }
        // The first lstat() filled nothing in when it failed, and the checks below need the status
        // of what is there now.
        if (::lstat(nativePath(path).constData(), &status) != 0)
            throwErrno(path, "lstat");
    }
    if (S_ISLNK(status.st_mode))
        throw FileError(path, QStringLiteral("is a symbolic link"), 0);
    if (!S_ISDIR(status.st_mode))
        throw FileError(path, QStringLiteral("is not a directory"), ENOTDIR);
    if (status.st_uid != ::geteuid())
        throw FileError(path, QStringLiteral("is owned by another user"), 0);
    if (!created && rule == LevelRule::OwnRoot && isSharedFolder(status.st_mode))
        throw FileError(path, QStringLiteral("is a folder shared with other users"), 0);
    if (!created && rule == LevelRule::LeaveExisting)
        return;
    // A new folder can need this as well: the umask may have taken bits from mkdir()'s mode, and a
    // set-group-ID bit can be inherited from the parent. The mask 07777 includes the special bits,
    // so 02700 is corrected too.
    if ((status.st_mode & 07777) != 0700 && ::chmod(nativePath(path).constData(), 0700) != 0)
        throwErrno(path, "chmod");
}

// The open file's status, when it is a regular file of this user.
struct stat checkedOwnFile(int fd, const QString &path)
{
    // Asks about the descriptor, not the path, so the answer holds for the opened file even if the
    // name has since been given to another one.
    struct stat status { };
    if (::fstat(fd, &status) != 0)
        throwErrno(path, "fstat");
    if (!S_ISREG(status.st_mode))
        throw FileError(path, QStringLiteral("is not a regular file"), 0);
    if (status.st_uid != ::geteuid())
        throw FileError(path, QStringLiteral("is owned by another user"), 0);
    return status;
}

// One level of a folder opened from a root down. Linux answers a link met
// with O_DIRECTORY | O_NOFOLLOW with ENOTDIR rather than ELOOP, so the entry
// is looked at to tell a link from anything else that is no folder.
int openLevel(int parent, const QString &name, const QString &path)
{
    const QByteArray entry = nativePath(name);
    const int fd = ::openat(parent, entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    // The look at the entry below may overwrite errno, so the reason openat() failed is saved here
    // and put back before throwErrno() reads it.
    const int code = errno;
    struct stat status { };
    if ((code == ELOOP || code == ENOTDIR) && ::fstatat(parent, entry.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISLNK(status.st_mode))
        throw FileError(path, QStringLiteral("is a symbolic link"), 0);
    errno = code;
    throwErrno(path, "open");
}

// One level below the application's own root, made in and opened from the
// level above it without following a link, and brought to 0700 through the
// open folder: a level exchanged for a link after a look at it leads no
// change outside.
int makeOwnLevel(int parent, const QString &name, const QString &path)
{
    // An entry that already exists may be anything; openLevel() then refuses it unless it is a
    // real directory.
    if (::mkdirat(parent, nativePath(name).constData(), 0700) != 0 && errno != EEXIST)
        throwErrno(path, "mkdir");
    const int level = openLevel(parent, name, path);
    // `level` is a bare descriptor that passes to the caller only on success, so a failing check
    // has to close it here.
    try {
        struct stat status { };
        if (::fstat(level, &status) != 0)
            throwErrno(path, "fstat");
        if (status.st_uid != ::geteuid())
            throw FileError(path, QStringLiteral("is owned by another user"), 0);
        if ((status.st_mode & 07777) != 0700 && ::fchmod(level, 0700) != 0)
            throwErrno(path, "fchmod");
    } catch (...) {
        ::close(level);
        throw;
    }
    return level;
}

const QLatin1String backupMark(".bak");

QString newBackupSuffix()
{
    // isBackupOf() recognises a backup by this exact shape, so a change here needs the same change
    // there, and backups with the old shape would no longer be found.
    return QLatin1Char('.') + UuidText::format(QUuid::createUuid()) + backupMark;
}

QString newBackupPath(const QString &path)
{
    return path + newBackupSuffix();
}

} // namespace

FileIdentity FileIdentity::of(const struct stat &status)
{
    // The values fill the fields by position, so their order must follow the declaration of
    // FileIdentity. Two neighbours of the same type could be swapped without a compile error.
    return {quint64(status.st_dev),        quint64(status.st_ino),         qint64(status.st_size),
            qint64(status.st_mtim.tv_sec), qint64(status.st_mtim.tv_nsec), qint64(status.st_ctim.tv_sec),
            qint64(status.st_ctim.tv_nsec)};
}

namespace PrivateFiles {

void ensureDirectory(const QString &path, const QString &ownRoot)
{
    const QString absolute = absolutePath(path);
    const QString root = absolutePath(ownRoot);
    if (!isAtOrBelow(absolute, root)) {
        makeLevel(absolute, LevelRule::LeaveExisting);
        return;
    }
    // The root is the one level of its own that is prepared by path. It has to exist before
    // openLevel() can open it, and the levels below are then made relative to that descriptor.
    makeLevel(root, LevelRule::OwnRoot);
    QString level = root;
    int current = openLevel(AT_FDCWD, root, root);
    // With root "/home/u/app" and path "/home/u/app/a/b" the rest is "/a/b", which gives "a" and
    // then "b". When the path is the root itself the rest is empty and the loop does not run.
    for (const QString &component : absolute.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Takes over the parent's descriptor and closes it at the end of this pass, also when
        // makeOwnLevel() throws.
        const FileDescriptor previous(current);
        level += QLatin1Char('/') + component;
        current = makeOwnLevel(previous.get(), component, level);
    }
    ::close(current);
}

void makePrivate(const QString &path)
{
    makePrivate(AT_FDCWD, path, path);
}

void makePrivate(int folder, const QString &name, const QString &path)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer; with it the open returns and
    // checkedOwnFile() refuses the FIFO. O_NOFOLLOW covers the last component of the name only.
    FileDescriptor fd(::openat(folder, nativePath(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return;
        throwErrno(path, "open");
    }
    const struct stat status = checkedOwnFile(fd.get(), path);
    if ((status.st_mode & 07777) != 0600 && ::fchmod(fd.get(), 0600) != 0)
        throwErrno(path, "fchmod");
}

int openFolder(const QString &folder, const QString &ownRoot)
{
    const QString absolute = absolutePath(folder);
    const QString root = absolutePath(ownRoot);
    // Outside the root the walk starts at the folder itself, so nothing remains for the loop and a
    // single open does the work.
    QString reached = isAtOrBelow(absolute, root) ? root : absolute;
    int current = openLevel(AT_FDCWD, reached, reached);
    for (const QString &component : absolute.mid(reached.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const FileDescriptor previous(current);
        reached = QDir(reached).filePath(component);
        current = openLevel(previous.get(), component, reached);
    }
    return current;
}

void writeAtomically(const QString &path, const QByteArray &bytes, const QString &ownRoot)
{
    AtomicFileWriter writer(path, ownRoot);
    writer.append(bytes);
    writer.commit();
}

void writeAtomically(const QString &path, const QByteArray &bytes)
{
    // The file's own folder stands in as the root: "/home/u/x/a.json" is written with root
    // "/home/u/x".
    writeAtomically(path, bytes, QFileInfo(absolutePath(path)).path());
}

void writeAtomically(int folder, const QString &name, const QString &path, const QByteArray &bytes)
{
    AtomicFileWriter writer(folder, name, path);
    writer.append(bytes);
    writer.commit();
}

void writeChosenFile(const QString &path, const QByteArray &bytes)
{
    const QFileInfo chosen(absolutePath(path));
    // Only the folder is resolved; the file's name is added back unresolved. canonicalFilePath()
    // gives an empty string for a folder that does not exist, which the next check turns into
    // ENOENT.
    const QString folder = QFileInfo(chosen.path()).canonicalFilePath();
    if (folder.isEmpty())
        throw FileError(chosen.path(), QStringLiteral("does not exist"), ENOENT);
    writeAtomically(QDir(folder).filePath(chosen.fileName()), bytes, folder);
}

std::optional<QByteArray> read(const QString &path, qint64 maxBytes)
{
    std::optional<IdentifiedFile> file = readIdentified(path, maxBytes);
    if (!file)
        return std::nullopt;
    return std::move(file->bytes);
}

std::optional<IdentifiedFile> readIdentified(const QString &path, qint64 maxBytes)
{
    return readIdentified(AT_FDCWD, path, path, maxBytes);
}

std::optional<QByteArray> read(int folder, const QString &name, const QString &path, qint64 maxBytes)
{
    std::optional<IdentifiedFile> file = readIdentified(folder, name, path, maxBytes);
    if (!file)
        return std::nullopt;
    return std::move(file->bytes);
}

std::optional<IdentifiedFile> readIdentified(int folder, const QString &name, const QString &path, qint64 maxBytes)
{
    FileDescriptor fd(::openat(folder, nativePath(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throwErrno(path, "open");
    }
    const struct stat status = checkedOwnFile(fd.get(), path);
    // Refuses a large file before any of it is read. readOpenFile() counts again, since the file
    // can grow after this status was taken.
    if (status.st_size > maxBytes)
        throw FileError(path, QStringLiteral("is larger than %1 bytes").arg(maxBytes), EFBIG);
    IdentifiedFile file{readOpenFile(fd.get(), path, maxBytes), {}};
    // Taken after reading, so a write in place meanwhile shows in it.
    struct stat afterReading { };
    if (::fstat(fd.get(), &afterReading) != 0)
        throwErrno(path, "fstat");
    file.identity = FileIdentity::of(afterReading);
    return file;
}

QStringList list(int folder, const QString &path)
{
    // A listing of its own, so the caller's descriptor keeps its offset.
    const int copy = duplicated(folder, path);
    // On success the stream owns `copy` and closedir() closes it; on failure it is still ours to
    // close.
    DIR *directory = ::fdopendir(copy);
    if (!directory) {
        const int code = errno;
        ::close(copy);
        throw FileError::fromErrno(path, "fdopendir", code);
    }
    ::rewinddir(directory);
    QStringList names;
    // readdir() returns null both at the end and on an error, and leaves errno alone at the end.
    // Zero before the loop is what tells the two apart, and the value is saved before closedir()
    // can change it.
    errno = 0;
    while (const dirent *entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(QFile::decodeName(name));
    }
    const int code = errno;
    ::closedir(directory);
    if (code != 0)
        throw FileError::fromErrno(path, "readdir", code);
    return names;
}

QByteArray readOpenFile(int fd, const QString &path, qint64 maxBytes)
{
    QByteArray bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            // A signal arrived before any byte was read, so nothing is lost by trying again.
            if (errno == EINTR)
                continue;
            throwErrno(path, "read");
        }
        if (got == 0)
            break;
        // Checked before appending, so the result never exceeds the limit. With a limit of 10, ten
        // bytes are accepted and the next read finds the end; an eleventh byte throws.
        if (bytes.size() + got > maxBytes)
            throw FileError(path, QStringLiteral("is larger than %1 bytes").arg(maxBytes), EFBIG);
        bytes.append(buffer, got);
    }
    return bytes;
}

namespace {

// A backup beside `path` that already holds exactly `bytes`: keeping the same
// unreadable file at every start must not pile up copies of it.
std::optional<QString> backupHolding(const QString &path, const QByteArray &bytes)
{
    const QFileInfo file(path);
    const QString name = file.fileName();
    const QDir directory(file.path());
    for (const QString &entry : directory.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted)) {
        if (!isBackupOf(entry, name))
            continue;
        const QString candidate = directory.filePath(entry);
        try {
            // The size wanted is also the read limit, so a larger candidate is refused instead of
            // read. A shorter one, or one that has vanished meanwhile, compares unequal.
            if (read(candidate, bytes.size()) == bytes)
                return candidate;
        } catch (const FileError &) {
            // Larger, not ours or not a regular file: not the same backup.
        }
    }
    return std::nullopt;
}

} // namespace

bool isBackupOf(const QString &entry, const QString &name)
{
    const QString prefix = name + QLatin1Char('.');
    if (!entry.startsWith(prefix) || !entry.endsWith(backupMark))
        return false;
    // For "index.json" the prefix takes 11 characters and the mark 4, which leaves the UUID. For
    // the entry "index.json.bak" prefix and mark share a dot and the length is -1; mid() then
    // gives the rest, "bak", which is no UUID.
    const QString uuid = entry.mid(prefix.size(), entry.size() - prefix.size() - backupMark.size());
    const std::optional<QUuid> parsed = UuidText::parse(uuid);
    // Formatting the parsed value again accepts only the spelling newBackupSuffix() writes; the
    // same UUID in another letter case is not a match.
    return parsed && UuidText::format(*parsed) == uuid;
}

QString preserveAsBackup(const QString &path, const QByteArray &bytes, const QString &ownRoot)
{
    if (const auto existing = backupHolding(path, bytes))
        return *existing;
    const QString backup = newBackupPath(path);
    writeAtomically(backup, bytes, ownRoot);
    return backup;
}

QString moveAsideAsBackup(const QString &path)
{
    return moveAsideAsBackup(AT_FDCWD, path, path);
}

// Unlike read() and makePrivate(), this treats a missing file as an error. The mode is set before
// the rename, so a failed fchmod() leaves the file under its old name.
QString moveAsideAsBackup(int folder, const QString &name, const QString &path)
{
    const QString suffix = newBackupSuffix();
    const QByteArray entry = nativePath(name);
    FileDescriptor fd(::openat(folder, entry.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        throwErrno(path, "open");
    const struct stat status = checkedOwnFile(fd.get(), path);
    if ((status.st_mode & 07777) != 0600 && ::fchmod(fd.get(), 0600) != 0)
        throwErrno(path, "fchmod");
    if (::renameat(folder, entry.constData(), folder, nativePath(name + suffix).constData()) != 0)
        throwErrno(path, "rename");
    return path + suffix;
}

namespace {

// The target of ".<target>.<six letters or digits>".
std::optional<QString> unmarkedTemporaryTarget(QStringView name)
{
    // ".index.json.a1B2c3" has 18 characters: less two dots and six letters, the target has 10,
    // the second dot is at index 11 and the target starts at 1. The test for a length below 1
    // comes first and keeps that index within the name.
    const qsizetype targetLength = name.size() - 2 - temporaryLetters;
    if (targetLength < 1 || !name.startsWith(QLatin1Char('.')) || name[1 + targetLength] != u'.')
        return std::nullopt;
    const bool generated = std::all_of(name.end() - temporaryLetters, name.end(), [](QChar character) {
        const char16_t code = character.unicode();
        return (code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z') || (code >= u'0' && code <= u'9');
    });
    if (!generated)
        return std::nullopt;
    return name.mid(1, targetLength).toString();
}

} // namespace

std::optional<QString> markedTemporaryFileTarget(const QString &name)
{
    const QLatin1String mark(temporaryMark);
    if (!name.endsWith(mark))
        return std::nullopt;
    return unmarkedTemporaryTarget(QStringView(name).chopped(mark.size()));
}

std::optional<QString> temporaryFileTarget(const QString &name)
{
    // The two shapes cannot be confused: the last six characters of a marked name are "l-save",
    // and the hyphen fails the letter and digit test.
    if (auto target = markedTemporaryFileTarget(name))
        return target;
    return unmarkedTemporaryTarget(name);
}

void removeLeftoverSaves(int folder, const QString &path, SaveNames names,
                         const std::function<bool(const QString &target)> &isOurs)
{
    // list() has collected all names before the first removal, so removing entries cannot disturb
    // the listing.
    for (const QString &name : list(folder, path)) {
        const std::optional<QString> target = names == SaveNames::marked ? markedTemporaryFileTarget(name)
                                                                         : temporaryFileTarget(name);
        if (!target || !isOurs(*target))
            continue;
        const QByteArray entry = nativePath(name);
        struct stat status { };
        // Without following links, a link is judged as itself and fails the regular file test. A
        // second hard link means the file is also kept under another name, so it stays. An entry
        // whose status cannot be read is passed over.
        if (::fstatat(folder, entry.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)
            || status.st_nlink != 1 || status.st_uid != ::geteuid())
            continue;
        ::unlinkat(folder, entry.constData(), 0);
    }
}

void remove(const QString &path)
{
    remove(AT_FDCWD, path, path);
}

void remove(int folder, const QString &name, const QString &path)
{
    // With flags 0 a directory is refused, and for a link the link itself goes, not its target.
    if (::unlinkat(folder, nativePath(name).constData(), 0) != 0 && errno != ENOENT)
        throwErrno(path, "unlink");
}

} // namespace PrivateFiles
} // namespace vrell
