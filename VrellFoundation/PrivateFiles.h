#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <functional>
#include <optional>
#include <stdexcept>

struct stat;

namespace vrell {

// A file operation that failed; `code` is the errno value behind it, or 0
// when a check of ours (type, owner, size) refused the file.
class FileError : public std::runtime_error {
public:
    FileError(const QString &path, const QString &what, int code);

    // A failed system call: `code` is its errno value, read right after the
    // call, and the message names the system's reason.
    static FileError fromErrno(const QString &path, const char *operation, int code);

    const QString &path() const { return m_path; }
    int code() const { return m_code; }
    // Only "no such file" means missing; every other failure is a failure.
    bool isMissingFile() const { return m_code == ENOENT; }

private:
    QString m_path;
    int m_code;
};

// Tells one version of a file from another without reading it: a file
// renamed over the path has another inode, one rewritten in place another
// size, modification time or change time. Nothing can set the change time
// back, so a rewrite whose modification time was restored still shows.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    qint64 changedSeconds = 0;
    qint64 changedNanoseconds = 0;

    static FileIdentity of(const struct stat &status);

    bool operator==(const FileIdentity &) const = default;
};

// A file's bytes together with the identity of the file they were read from.
struct IdentifiedFile {
    QByteArray bytes;
    FileIdentity identity;
};

// The application's own files: directories 0700, files 0600, atomic
// replacement, no symbolic links followed, owner checked.
namespace PrivateFiles {

inline constexpr qint64 defaultReadLimit = 64 * 1024 * 1024;

// Makes `path` a private directory of this user; missing levels are
// created with mode 0700. `ownRoot` is the folder the application keeps as
// its own: when `path` lies at or below it, every level from `ownRoot` down
// must be a real directory owned by this user, `ownRoot` must not be a
// folder shared with others (sticky or writable by all), and each level is
// brought to 0700. Anywhere else only what this call creates gets a mode: an
// existing directory that is not the application's is never changed.
void ensureDirectory(const QString &path, const QString &ownRoot);

// Brings an existing file of this user to mode 0600 through the open file,
// so a path swapped meanwhile is never changed. Refuses what read() refuses
// (except the size); a missing file is no error.
void makePrivate(const QString &path);
// The same for the entry `name` of the open directory `folder`, which
// `path` names in errors.
void makePrivate(int folder, const QString &name, const QString &path);

// Opens `folder` to work in it (the caller closes the descriptor), the way
// ensureDirectory() checks it: when it lies at or below `ownRoot`, from
// `ownRoot` down one level at a time, else the folder alone. No level opened
// may be a symbolic link (the folders above the first are the user's own
// layout and are followed), so a level swapped for a link after it was
// checked leads nothing outside.
int openFolder(const QString &folder, const QString &ownRoot);

// Replaces the file's content atomically (see AtomicFileWriter), its folder
// opened below `ownRoot`.
void writeAtomically(const QString &path, const QByteArray &bytes, const QString &ownRoot);
// The same in a folder trusted as it is: only that folder itself must not be
// a link.
void writeAtomically(const QString &path, const QByteArray &bytes);
// The same for the entry `name` of the open directory `folder`, which
// `path` names in errors.
void writeAtomically(int folder, const QString &name, const QString &path, const QByteArray &bytes);
// Writes a file where the user chose to keep it (an export): the folder is
// taken as the user named it, links and all, resolved once, and written in
// through one descriptor.
void writeChosenFile(const QString &path, const QByteArray &bytes);

// The file's bytes, or nothing when it does not exist. Refuses symbolic
// links, anything but a regular file, files of another owner and files
// larger than `maxBytes`.
std::optional<QByteArray> read(const QString &path, qint64 maxBytes = defaultReadLimit);

// Like read(), with the identity of the file that was read.
std::optional<IdentifiedFile> readIdentified(const QString &path, qint64 maxBytes = defaultReadLimit);

// Like read() and readIdentified(), for the entry `name` of the open
// directory `folder` (see openFolder()); `path` names it in errors.
std::optional<QByteArray> read(int folder, const QString &name, const QString &path,
                               qint64 maxBytes = defaultReadLimit);
std::optional<IdentifiedFile> readIdentified(int folder, const QString &name, const QString &path,
                                             qint64 maxBytes = defaultReadLimit);

// Every name in the open directory `folder`, hidden ones included, in the
// system's order; `path` names it in errors.
QStringList list(int folder, const QString &path);

// Reads an open file descriptor to its end; more than `maxBytes` is refused
// (EFBIG) even when the file grows while it is read. `path` names it in errors.
QByteArray readOpenFile(int fd, const QString &path, qint64 maxBytes);

// Whether `entry` is one of the backups this code keeps beside the file
// `name`: "<name>.<UUID>.bak", the UUID in upper case as written. A user's
// own copy ("<name>.before-upgrade.bak", "<name>.bak") is not one.
bool isBackupOf(const QString &entry, const QString &name);

// Keeps `bytes` of an unreadable file beside it as "<name>.<UUID>.bak",
// mode 0600, before anything replaces it (written as writeAtomically() writes
// below `ownRoot`); gives the backup's path. When one of our backups beside
// it (see isBackupOf()) already holds exactly these bytes, that one is kept
// and no new one is added.
QString preserveAsBackup(const QString &path, const QByteArray &bytes, const QString &ownRoot);

// Moves a file too large to read aside as a new "<name>.<UUID>.bak" (mode
// 0600), without reading it; gives the backup's path.
QString moveAsideAsBackup(const QString &path);
// The same for the entry `name` of the open directory `folder`, which
// `path` names in errors and in the answer.
QString moveAsideAsBackup(int folder, const QString &name, const QString &path);

// The name of the file an AtomicFileWriter's temporary file of this name
// was to replace (".index.json.a1B2c3.vrell-save" gives "index.json", and so
// does ".index.json.a1B2c3", as earlier versions named them); nothing for any
// other name. For a folder only the application writes in.
std::optional<QString> temporaryFileTarget(const QString &name);

// Like temporaryFileTarget(), for the marked names alone, which no other
// program and no user gives a file: for a folder where the user may keep
// copies of their own.
std::optional<QString> markedTemporaryFileTarget(const QString &name);

// Which names removeLeftoverSaves() takes for a save's temporary file: the
// marked ones alone, or also those earlier versions gave, for a folder only
// the application writes in.
enum class SaveNames { marked, markedAndEarlier };

// Removes from the open directory `folder` the temporary files that saves
// killed before their rename left behind (named as SaveNames says), each
// only when `isOurs` accepts the file it was to replace and it is a plain
// file of this user with one link. For a folder where no save of those
// files is under way. Throws when the folder cannot be listed; a removal
// that fails is harmless and passed over. `path` names the folder in errors.
void removeLeftoverSaves(int folder, const QString &path, SaveNames names,
                         const std::function<bool(const QString &target)> &isOurs);

// Removes a regular file or symbolic link; a missing file is no error.
void remove(const QString &path);
// The same for the entry `name` of the open directory `folder`, which
// `path` names in errors.
void remove(int folder, const QString &name, const QString &path);

} // namespace PrivateFiles
} // namespace vrell
