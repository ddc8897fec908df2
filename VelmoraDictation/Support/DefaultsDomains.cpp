#include "DefaultsDomains.h"

#include "AppPaths.h"
#include "BuildSettings.h"
#include "FileDescriptor.h"
#include "FolderLock.h"
#include "JsonSettingsFormat.h"
#include "PrivateFiles.h"
#include "SettingsSuite.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrell::DefaultsDomains {
namespace {

Q_LOGGING_CATEGORY(domainsLog, "vrell.settings")

// An opening waits this long for a save under way in another process; its
// leftovers then go at a later opening.
constexpr std::chrono::milliseconds patience(5000);

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString suiteFileName(const QString &name)
{
    return name + QStringLiteral(".json");
}

QString suitePath(const QString &name)
{
    return AppPaths::configDir() + QLatin1Char('/') + suiteFileName(name);
}

// A suite's file as an entry of its folder, opened from the configuration
// folder down without following a link: every look, read, write and
// removal names an entry of it, so a folder or file swapped for a link after
// the opening leads nothing outside.
struct SuiteFile {
    int folder;
    QString folderPath;
    QString name;

    QString pathOf(const QString &entry) const { return folderPath + QLatin1Char('/') + entry; }
    QString path() const { return pathOf(name); }
};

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

// A name QSettings' writer or an earlier version of ours gave a save's
// temporary; a user may as well have named a copy so.
bool isInDoubt(const QString &name, const QString &fileName)
{
    return isSaveTemporaryOf(name, fileName)
        || (!PrivateFiles::markedTemporaryFileTarget(name) && PrivateFiles::temporaryFileTarget(name) == fileName);
}

bool isPlainFileOfOurs(int folder, const QString &name)
{
    struct stat status { };
    return ::fstatat(folder, QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_uid == ::geteuid();
}

// A user's copy, or a save that only missed its rename: either way no
// reader takes it for the file, and it stays as it is.
bool holdsSettings(const SuiteFile &file, const QString &entry)
{
    const std::optional<QByteArray> bytes = PrivateFiles::read(file.folder, entry, file.pathOf(entry),
                                                               SettingsSuite::largestFile);
    return bytes && !bytes->isEmpty() && JsonSettingsFormat::decode(*bytes);
}

void setAsideUnlessSettings(const SuiteFile &file, const QString &entry)
{
    try {
        if (holdsSettings(file, entry))
            return;
    } catch (const FileError &error) {
        if (error.code() != EFBIG)
            return;
    }
    const QString backup = PrivateFiles::moveAsideAsBackup(file.folder, entry, file.pathOf(entry));
    qCWarning(domainsLog).noquote() << "Moved" << file.pathOf(entry) << "aside as" << backup
                                    << "(named like a broken save, it holds no settings and may be the user's).";
}

// A process killed while it saved leaves the save's temporary beside the
// file for good. Every save holds the folder's lock, which a dead process no
// longer holds: with it taken no save is under way. Our writer's marked
// temporaries go; a file in doubt that does not hold settings is moved aside
// as a backup, so nothing of the user's is ever deleted. Only plain files of
// this user are touched.
void clearLeftoverSaves(const SuiteFile &file)
{
    PrivateFiles::removeLeftoverSaves(file.folder, file.folderPath, PrivateFiles::SaveNames::marked,
                                      [&](const QString &target) { return target == file.name; });
    for (const QString &entry : PrivateFiles::list(file.folder, file.folderPath)) {
        if (!isInDoubt(entry, file.name) || !isPlainFileOfOurs(file.folder, entry))
            continue;
        try {
            setAsideUnlessSettings(file, entry);
        } catch (const FileError &) {
            // Left where it is: nothing is lost by keeping it.
        }
    }
}

// The file's bytes, or nothing when there is none. A file too large to be
// settings is not read at all: it is moved aside as a backup, so the
// application starts with defaults and the bytes stay where the user can
// find them.
std::optional<QByteArray> readOrSetAside(const SuiteFile &file)
{
    try {
        return PrivateFiles::read(file.folder, file.name, file.path(), SettingsSuite::largestFile);
    } catch (const FileError &error) {
        if (error.code() != EFBIG)
            throw;
    }
    const QString backup = PrivateFiles::moveAsideAsBackup(file.folder, file.name, file.path());
    qCWarning(domainsLog).noquote() << "The settings file" << file.path() << "is larger than"
                                    << SettingsSuite::largestFile << "bytes; it was moved aside as" << backup
                                    << "and the settings start afresh.";
    return std::nullopt;
}

// Leaves the file private and holding a settings object, what was there
// kept as it is or as a backup.
void prepare(const SuiteFile &file)
{
    const auto bytes = readOrSetAside(file);
    if (!bytes) {
        PrivateFiles::writeAtomically(file.folder, file.name, file.path(), JsonSettingsFormat::encode({}));
    } else if (!JsonSettingsFormat::decode(*bytes)) {
        PrivateFiles::preserveAsBackup(file.path(), *bytes, file.folderPath);
        qCWarning(domainsLog) << "An unreadable settings file was kept as a backup:" << file.path();
        PrivateFiles::writeAtomically(file.folder, file.name, file.path(), JsonSettingsFormat::encode({}));
    } else {
        PrivateFiles::makePrivate(file.folder, file.name, file.path());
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
    const QString folderPath = AppPaths::configDir();
    AppPaths::ensurePrivateDirectory(folderPath);
    const FileDescriptor folder(AppPaths::openPrivateFolder(folderPath));
    const SuiteFile file{folder.get(), folderPath, suiteFileName(name)};
    const FolderLock lock(folder.get(), patience);
    if (lock.isHeld())
        clearLeftoverSaves(file);
    prepare(file);
    const std::optional<IdentifiedFile> prepared = PrivateFiles::readIdentified(file.folder, file.name, file.path(),
                                                                                SettingsSuite::largestFile);
    if (!prepared)
        throw FileError(file.path(), QStringLiteral("went while it was opened"), ENOENT);
    const std::optional<QSettings::SettingsMap> stored = JsonSettingsFormat::decode(prepared->bytes);
    return std::make_unique<SettingsSuite>(file.path(), stored.value_or(QSettings::SettingsMap()),
                                           stored ? std::optional(prepared->identity) : std::nullopt);
}

bool save(QSettings &settings)
{
    if (auto *suite = qobject_cast<SettingsSuite *>(&settings))
        return suite->save();
    // The domain's own status keeps its first error for good. Within a
    // process every QSettings of one file shares its unsaved changes, so a
    // new one on the domain's file writes them and tells whether this save
    // reached the disk; a failed save leaves them there for the next.
    QSettings saver(settings.fileName(), settings.format());
    saver.sync();
    return saver.status() == QSettings::NoError;
}

QString filePath(const QSettings &settings)
{
    if (const auto *suite = qobject_cast<const SettingsSuite *>(&settings))
        return suite->path();
    return settings.fileName();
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
