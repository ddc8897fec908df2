/*
 * Locates and sets up a private folder shared between applications, working through directory
 * descriptors. ensure() opens the parent, opens or creates the root in it, creates the description
 * if missing, checks it, and then registers this application under the clients folder. Each step
 * goes through the descriptor opened before it, so a path swapped meanwhile cannot redirect later
 * steps. An unsupported description stops the run before the clients folder is touched, though the
 * root's mode has been set by then.
 */
#include "KnowledgeInstallation.h"

#include "FileDescriptor.h"
#include "JsonWriter.h"
#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrell {

KnowledgeInstallationError::KnowledgeInstallationError(Kind kind)
    : std::runtime_error(kind == Kind::UnsupportedVersion
                             ? "the knowledge folder's service description is not supported"
                             : "the knowledge folder path is a symbolic link")
    , m_kind(kind)
{
}

namespace KnowledgeInstallation {
namespace {

constexpr qint64 maxDescriptionBytes = 4096;
constexpr const char *descriptionName = "service.json";
constexpr const char *clientsName = "clients";
constexpr const char *registrationName = "vrell.json";

[[noreturn]] void fail(const QString &path, const char *operation)
{
    // Copied first, because building the exception may itself change errno.
    const int code = errno;
    throw FileError::fromErrno(path, operation, code);
}

// The item itself, never what a link points to; nothing when missing.
std::optional<struct stat> itemAt(int directory, const char *name, const QString &path)
{
    struct stat status { };
    if (::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0)
        return status;
    // Only a missing item counts as absence; other failures, such as a denied lookup, throw.
    if (errno == ENOENT)
        return std::nullopt;
    fail(path, "lstat");
}

// A missing item passes, since openPrivateFolder() creates it next. A link that appears after this
// check still fails there through O_NOFOLLOW, but as a FileError.
void refuseLink(int directory, const char *name, const QString &path)
{
    const auto item = itemAt(directory, name, path);
    if (item && S_ISLNK(item->st_mode))
        throw KnowledgeInstallationError(KnowledgeInstallationError::Kind::UnsafePath);
}

// Creates the folder when missing (0700) and opens it without following a
// link; the mode is set through the descriptor.
int openPrivateFolder(int parent, const char *name, const QString &path)
{
    // EEXIST covers a folder from an earlier run or another process. If the name belongs to a
    // plain file, O_DIRECTORY makes the open below fail.
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST)
        fail(path, "mkdir");
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        fail(path, "open");
    // Needed even after mkdirat(): the umask may have narrowed a new folder's mode, and an
    // existing folder may have any mode.
    if (::fchmod(fd, 0700) != 0) {
        // Saved because close() may overwrite errno. On success the caller owns the returned
        // descriptor.
        const int code = errno;
        ::close(fd);
        throw FileError::fromErrno(path, "chmod", code);
    }
    return fd;
}

// Creates the missing levels above the root the ordinary way: they are the
// user's own data folders, not ours to change.
void ensureParent(const QString &root)
{
    const QString parent = QFileInfo(root).path();
    if (!QDir().mkpath(parent))
        throw FileError(parent, QStringLiteral("cannot be created"), EACCES);
}

// Both files share this shape and differ in one entry: document("product", "vrell") gives
// schemaVersion 1, product "vrell" and storageVersion 1.
QByteArray document(const char *identityKey, const char *identity)
{
    return JsonWriter::write(QJsonObject{{QStringLiteral("schemaVersion"), 1},
                                         {QString::fromLatin1(identityKey), QString::fromLatin1(identity)},
                                         {QStringLiteral("storageVersion"), 1}});
}

void writeAll(int fd, const QByteArray &bytes, const QString &path)
{
    qsizetype written = 0;
    // write() may take only part: if 60 of 100 bytes go out, the next call starts at offset 60
    // with 40 left. An interrupted call is simply repeated.
    while (written < bytes.size()) {
        const ssize_t result = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (result < 0) {
            if (errno == EINTR)
                continue;
            fail(path, "write");
        }
        written += result;
    }
}

bool isIntegerOne(const QJsonValue &value)
{
    // Accepts 1 and 1.0, but not the string "1" or true. A missing key gives an undefined value
    // and fails too.
    return value.isDouble() && value.toDouble() == 1.0;
}

void checkDescription(int root, const QString &path)
{
    const auto item = itemAt(root, descriptionName, path);
    // Looked at before opening, so a link, a folder or an oversized file is refused unread. A link
    // here is reported as UnsupportedVersion, not UnsafePath.
    if (!item || !S_ISREG(item->st_mode) || item->st_size > maxDescriptionBytes)
        throw KnowledgeInstallationError(KnowledgeInstallationError::Kind::UnsupportedVersion);
    // O_NONBLOCK keeps the open from hanging should a FIFO take the name after the check above.
    const FileDescriptor fd(::openat(root, descriptionName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        fail(path, "open");
    const QByteArray bytes = PrivateFiles::readOpenFile(fd.get(), path, maxDescriptionBytes);
    QJsonParseError error{};
    const QJsonDocument parsed = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error(QStringLiteral("%1: %2").arg(path, error.errorString()).toStdString());
    const QJsonObject object = parsed.object();
    if (!parsed.isObject() || !isIntegerOne(object.value(QStringLiteral("schemaVersion")))
        || !isIntegerOne(object.value(QStringLiteral("storageVersion")))
        || object.value(QStringLiteral("service")) != QLatin1String("velmora.local-knowledge"))
        throw KnowledgeInstallationError(KnowledgeInstallationError::Kind::UnsupportedVersion);
    // Comes last, so only a description that passed the checks has its mode changed.
    if (::fchmod(fd.get(), 0600) != 0)
        fail(path, "chmod");
}

// Writes under a temporary name in the same folder and renames it into place, so a reader finds
// the old registration or the complete new one. The random name and O_EXCL keep two processes
// registering at once off each other's temporary file.
void writeRegistration(int clients, const QString &folder)
{
    const QString path = folder + QLatin1Char('/') + QLatin1String(registrationName);
    const QByteArray temporary = "." + QByteArray(registrationName) + "."
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + ".tmp";
    const FileDescriptor fd(
        ::openat(clients, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        fail(path, "create");
    try {
        writeAll(fd.get(), document("product", "vrell"), path);
        // Synced before the rename, so that after a crash the final name does not stand for data
        // that never reached the disk.
        if (::fchmod(fd.get(), 0600) != 0 || ::fsync(fd.get()) != 0)
            fail(path, "sync");
        if (::renameat(clients, temporary.constData(), clients, registrationName) != 0)
            fail(path, "rename");
    } catch (...) {
        ::unlinkat(clients, temporary.constData(), 0);
        throw;
    }
}

} // namespace

QString root(bool preview)
{
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored like an unset one; "/data" gives
    // "/data/Velmora/Knowledge".
    const QString base = !dataHome.isEmpty() && QDir::isAbsolutePath(dataHome)
        ? dataHome
        : QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Velmora/")
        + (preview ? QStringLiteral("Knowledge-Preview") : QStringLiteral("Knowledge"));
}

bool ensure(const QString &root)
{
    // Cleaning drops a trailing slash, which would leave the file name empty: "/a/Knowledge/"
    // becomes parent "/a" and name "Knowledge".
    const QString absolute = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    const QFileInfo info(absolute);
    const QByteArray parentPath = QFile::encodeName(info.path());
    const QByteArray rootName = QFile::encodeName(info.fileName());

    ensureParent(absolute);
    // Opened without O_NOFOLLOW: links above the root are followed, and the refusal of links
    // begins at the root itself.
    const FileDescriptor parent(::open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0)
        fail(info.path(), "open");
    refuseLink(parent.get(), rootName.constData(), absolute);
    const FileDescriptor folder(openPrivateFolder(parent.get(), rootName.constData(), absolute));

    const QString descriptionPath = absolute + QLatin1Char('/') + QLatin1String(descriptionName);
    // Noted before creating, as it is the result. If another process creates the file right after
    // this look, the result is still false.
    const bool existed = itemAt(folder.get(), descriptionName, descriptionPath).has_value();
    if (!existed) {
        // Never over a description another application wrote meanwhile.
        const FileDescriptor created(
            ::openat(folder.get(), descriptionName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (created.get() >= 0)
            writeAll(created.get(), document("service", "velmora.local-knowledge"), descriptionPath);
        else if (errno != EEXIST)
            fail(descriptionPath, "create");
    }
    // Runs on a description just written as well, so one that another process got in first is held
    // to the same rules.
    checkDescription(folder.get(), descriptionPath);

    const QString clientsPath = absolute + QLatin1Char('/') + QLatin1String(clientsName);
    refuseLink(folder.get(), clientsName, clientsPath);
    const FileDescriptor clients(openPrivateFolder(folder.get(), clientsName, clientsPath));
    writeRegistration(clients.get(), clientsPath);
    return existed;
}

} // namespace KnowledgeInstallation
} // namespace vrell
