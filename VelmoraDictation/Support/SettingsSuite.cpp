#include "SettingsSuite.h"

#include "AppPaths.h"
#include "FileDescriptor.h"
#include "FolderLock.h"
#include "JsonSettingsFormat.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUuid>
#include <fcntl.h>
#include <sys/stat.h>

namespace vrell {
namespace {

Q_LOGGING_CATEGORY(suiteLog, "vrell.settings")

// A save that waits longer for another one is that process's trouble: this
// one fails and is tried again.
constexpr std::chrono::milliseconds patience(5000);

// /dev/null is no folder, so nothing is ever found or made below it: the
// QSettings finds no file to read and its own sync() fails before it touches
// anything. Each suite has a name of its own there, since QSettings shares
// what it holds between all the QSettings of one file in a process.
QString nowhere()
{
    return QStringLiteral("/dev/null/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// `stored` with the changes that made `after` of `before`.
QSettings::SettingsMap withChanges(QSettings::SettingsMap stored, const QSettings::SettingsMap &before,
                                   const QSettings::SettingsMap &after)
{
    for (auto setting = after.begin(); setting != after.end(); ++setting) {
        const auto earlier = before.constFind(setting.key());
        if (earlier == before.constEnd() || *earlier != setting.value())
            stored.insert(setting.key(), setting.value());
    }
    for (auto setting = before.begin(); setting != before.end(); ++setting) {
        if (!after.contains(setting.key()))
            stored.remove(setting.key());
    }
    return stored;
}

// The identity of what the open folder's entry `name` is now.
std::optional<FileIdentity> identityOf(int folder, const QString &name)
{
    struct stat status { };
    if (::fstatat(folder, QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return FileIdentity::of(status);
}

} // namespace

SettingsSuite::SettingsSuite(QString path, const QSettings::SettingsMap &stored,
                             const std::optional<FileIdentity> &identity)
    : QSettings(nowhere(), JsonSettingsFormat::format())
    , m_path(std::move(path))
    , m_folder(QFileInfo(m_path).path())
    , m_name(QFileInfo(m_path).fileName())
    , m_saved(stored)
    , m_savedIdentity(identity)
{
    setFallbacksEnabled(false);
    takeIn(stored);
}

SettingsSuite::~SettingsSuite()
{
    if (held() != m_saved)
        save();
}

bool SettingsSuite::save()
{
    const QSettings::SettingsMap current = held();
    try {
        const FileDescriptor folder(AppPaths::openPrivateFolder(m_folder));
        const FolderLock lock(folder.get(), patience);
        if (!lock.isHeld())
            return false;
        const std::optional<IdentifiedFile> file = PrivateFiles::readIdentified(folder.get(), m_name, m_path,
                                                                                largestFile);
        std::optional<FileIdentity> identity = file ? std::optional(file->identity) : std::nullopt;
        QSettings::SettingsMap stored = m_saved;
        if (identity != m_savedIdentity) {
            const std::optional<QSettings::SettingsMap> now = storedNow(file);
            if (!now)
                return false;
            stored = *now;
        }
        const QSettings::SettingsMap merged = withChanges(stored, m_saved, current);
        if (current != m_saved) {
            PrivateFiles::writeAtomically(folder.get(), m_name, m_path, JsonSettingsFormat::encode(merged));
            identity = identityOf(folder.get(), m_name);
        }
        m_saved = merged;
        m_savedIdentity = identity;
    } catch (const FileError &) {
        return false;
    }
    takeIn(m_saved);
    return true;
}

std::optional<QSettings::SettingsMap> SettingsSuite::storedNow(const std::optional<IdentifiedFile> &file) const
{
    if (!file)
        return QSettings::SettingsMap();
    if (auto decoded = JsonSettingsFormat::decode(file->bytes))
        return decoded;
    try {
        PrivateFiles::preserveAsBackup(m_path, file->bytes, AppPaths::ownRootFor(m_path));
    } catch (const FileError &error) {
        qCWarning(suiteLog) << "An unreadable settings file could not be backed up and is left as it is:"
                            << error.what();
        return std::nullopt;
    }
    qCWarning(suiteLog) << "An unreadable settings file was kept as a backup:" << m_path;
    return m_saved;
}

QSettings::SettingsMap SettingsSuite::held() const
{
    QSettings::SettingsMap settings;
    for (const QString &key : allKeys())
        settings.insert(key, value(key));
    return settings;
}

void SettingsSuite::takeIn(const QSettings::SettingsMap &settings)
{
    const QSettings::SettingsMap current = held();
    for (auto setting = settings.begin(); setting != settings.end(); ++setting) {
        const auto now = current.constFind(setting.key());
        if (now == current.constEnd() || *now != setting.value())
            setValue(setting.key(), setting.value());
    }
    for (auto setting = current.begin(); setting != current.end(); ++setting) {
        if (!settings.contains(setting.key()))
            remove(setting.key());
    }
}

// Every change posts this request; the QSettings' own answer, a sync() that
// writes nothing, only lets it post the next. A change already saved at once
// (DefaultsDomains::save()) leaves nothing to save here.
bool SettingsSuite::event(QEvent *event)
{
    if (event->type() == QEvent::UpdateRequest && held() != m_saved)
        save();
    return QSettings::event(event);
}

} // namespace vrell
