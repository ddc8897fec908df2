#include "DefaultsDomains.h"

#include "AppPaths.h"
#include "BuildSettings.h"
#include "JsonSettingsFormat.h"
#include "PrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace vrell::DefaultsDomains {
namespace {

Q_LOGGING_CATEGORY(domainsLog, "vrell.settings")

constexpr qint64 largestSettingsFile = 16 * 1024 * 1024;

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// The file's bytes, or nothing when there is none. A file too large to be
// settings is not read at all: it is moved aside as a backup, so the
// application starts with defaults and the bytes stay where the user can
// find them.
std::optional<QByteArray> readOrSetAside(const QString &path)
{
    try {
        return PrivateFiles::read(path, largestSettingsFile);
    } catch (const FileError &error) {
        if (error.code() != EFBIG)
            throw;
    }
    const QString backup = PrivateFiles::moveAsideAsBackup(path);
    qCWarning(domainsLog).noquote() << "The settings file" << path << "is larger than" << largestSettingsFile
                                    << "bytes; it was moved aside as" << backup << "and the settings start afresh.";
    return std::nullopt;
}

QString suitePath(const QString &name)
{
    return AppPaths::configDir() + QLatin1Char('/') + name + QStringLiteral(".json");
}

// QSaveFile's temporary of the file: its name, a dot and six letters or
// digits, which is also how a user may name a copy ("settings.json.backup").
bool isSaveTemporaryOf(const QString &name, const QString &fileName)
{
    constexpr qsizetype generated = 6;
    if (name.size() != fileName.size() + 1 + generated || !name.startsWith(fileName + QLatin1Char('.')))
        return false;
    return std::all_of(name.end() - generated, name.end(),
                       [](QChar character) { return character.isLetterOrNumber() && character.unicode() < 0x80; });
}

// What a save killed midway may have left beside the file: our own writer's
// marked temporary is plainly ours; a name QSettings' writer or an earlier
// version of ours gives may as well be the user's.
enum class Leftover { none, ours, inDoubt };

Leftover leftoverOf(const QString &name, const QString &fileName)
{
    if (PrivateFiles::markedTemporaryFileTarget(name) == fileName)
        return Leftover::ours;
    if (isSaveTemporaryOf(name, fileName) || PrivateFiles::temporaryFileTarget(name) == fileName)
        return Leftover::inDoubt;
    return Leftover::none;
}

// A user's copy, or a save that only missed its rename: either way no
// reader takes it for the file, and it stays as it is.
bool holdsSettings(const QString &path)
{
    const std::optional<QByteArray> bytes = PrivateFiles::read(path, largestSettingsFile);
    return bytes && !bytes->isEmpty() && JsonSettingsFormat::decode(*bytes);
}

void setAsideUnlessSettings(const QString &path)
{
    try {
        if (holdsSettings(path))
            return;
    } catch (const FileError &error) {
        if (error.code() != EFBIG)
            return;
    }
    const QString backup = PrivateFiles::moveAsideAsBackup(path);
    qCWarning(domainsLog).noquote() << "Moved" << path << "aside as" << backup
                                    << "(named like a broken save, it holds no settings and may be the user's).";
}

// A process killed while it saved leaves the save's temporary beside the
// file for good. Every save holds Qt's lock of the file, which a dead process
// no longer holds: with it taken no save is under way. Our writer's marked
// temporaries go; a file in doubt that does not hold settings is moved aside
// as a backup, so nothing of the user's is ever deleted. Only plain files of
// this user are touched.
void clearLeftoverSaves(const QString &path)
{
    QLockFile lock(path + QStringLiteral(".lock"));
    // A save taking longer is some other process's trouble; its leftovers
    // go at a later opening.
    if (!lock.tryLock(5000))
        return;
    const QFileInfo file(path);
    const QDir folder(file.path());
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted)) {
        const Leftover leftover = leftoverOf(name, file.fileName());
        if (leftover == Leftover::none)
            continue;
        const QString entry = folder.filePath(name);
        struct stat status { };
        if (::lstat(QFile::encodeName(entry).constData(), &status) != 0 || !S_ISREG(status.st_mode)
            || status.st_nlink != 1 || status.st_uid != ::geteuid())
            continue;
        if (leftover == Leftover::ours) {
            ::unlink(QFile::encodeName(entry).constData());
            continue;
        }
        try {
            setAsideUnlessSettings(entry);
        } catch (const FileError &) {
            // Left where it is: nothing is lost by keeping it.
        }
    }
}

bool isPresent(const QString &path)
{
    const QFileInfo file(path);
    return file.exists() || file.isSymLink();
}

} // namespace

QString deviceSuiteName()
{
    return QString::fromLatin1(BuildSettings::applicationIdentifier);
}

std::unique_ptr<QSettings> openSuite(const QString &name)
{
    if (!isPlainFileName(name))
        throw FileError(name, QStringLiteral("is not a valid defaults suite name"), EINVAL);
    AppPaths::ensurePrivateDirectory(AppPaths::configDir());
    const QString path = suitePath(name);
    clearLeftoverSaves(path);
    // QSettings keeps the mode of an existing file when it replaces it, so
    // the file is made here first, private, or made private.
    const auto bytes = readOrSetAside(path);
    if (!bytes) {
        PrivateFiles::writeAtomically(path, JsonSettingsFormat::encode({}), AppPaths::configDir());
    } else if (!JsonSettingsFormat::decode(*bytes)) {
        PrivateFiles::preserveAsBackup(path, *bytes, AppPaths::configDir());
        qCWarning(domainsLog) << "An unreadable settings file was kept as a backup:" << path;
        PrivateFiles::writeAtomically(path, JsonSettingsFormat::encode({}), AppPaths::configDir());
    } else {
        PrivateFiles::makePrivate(path);
    }
    auto settings = std::make_unique<QSettings>(path, JsonSettingsFormat::format());
    settings->setFallbacksEnabled(false);
    return settings;
}

std::unique_ptr<QSettings> openShared()
{
    const QString suite = qEnvironmentVariable("VELMORA_DICTATION_DEFAULTS_SUITE");
    if (!suite.isEmpty()) {
        try {
            return openSuite(suite);
        } catch (const FileError &) {
        }
    }
    return openSuite(deviceSuiteName());
}

std::unique_ptr<QSettings> openSharedIfPresent()
{
    const QString suite = qEnvironmentVariable("VELMORA_DICTATION_DEFAULTS_SUITE");
    if (isPlainFileName(suite)) {
        if (!isPresent(suitePath(suite)))
            return nullptr;
        try {
            return openSuite(suite);
        } catch (const FileError &) {
        }
    }
    if (!isPresent(suitePath(deviceSuiteName())))
        return nullptr;
    return openSuite(deviceSuiteName());
}

} // namespace vrell::DefaultsDomains
