/*
 * Derives a per-account settings suite and meetings folder from a user id. Both names rest on the
 * same hash of the id, so a slash or other odd character in it cannot alter a path. Opening the
 * settings seeds them from the device-wide store, while preparing the folder works from the base
 * downwards.
 */
#include "AccountStorage.h"

#include "AppPaths.h"
#include "DefaultsDomains.h"
#include "PrivateFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace vrell::AccountStorage {

const QStringList &copiedDeviceKeys()
{
    static const QStringList keys{
        QStringLiteral("hotkey"),    QStringLiteral("microphoneUID"), QStringLiteral("soundCues"),
        QStringLiteral("handsFree"), QStringLiteral("liveTyping"),    QStringLiteral("launchAtLogin"),
    };
    return keys;
}

QString accountKey(const QString &userID)
{
    return QString::fromLatin1(QCryptographicHash::hash(userID.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString suiteName(const QString &userID)
{
    return DefaultsDomains::deviceSuiteName() + QStringLiteral(".account.") + accountKey(userID);
}

std::unique_ptr<QSettings> defaults(const QString &userID, QSettings &deviceDefaults)
{
    auto account = DefaultsDomains::openSuite(suiteName(userID));
    bool copied = false;
    for (const QString &key : copiedDeviceKeys()) {
        // A value the account already has wins over the device's. A key the device lacks stays
        // unset and can still be copied at a later opening.
        if (account->contains(key) || !deviceDefaults.contains(key))
            continue;
        account->setValue(key, deviceDefaults.value(key));
        copied = true;
    }
    if (copied)
        DefaultsDomains::save(*account);
    return account;
}

void ensurePrivateMeetingDirectory(const QString &path)
{
    struct stat status { };
    // lstat() looks at a link itself, where stat() would follow it and see the directory behind
    // it. A path that is not there yet passes and is created below.
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISDIR(status.st_mode))
        throw FileError(path, QStringLiteral("is not a real directory"), ENOTDIR);
    AppPaths::ensurePrivateDirectory(path);
}

QString prepareMeetingsDirectory(const QString &userID, const QString &base)
{
    const QFileInfo baseInfo(base);
    // canonicalFilePath() gives an empty string for a missing path, so such a base is only made
    // absolute and cleaned.
    const QString resolved = baseInfo.exists() ? baseInfo.canonicalFilePath()
                                               : QDir::cleanPath(baseInfo.absoluteFilePath());
    const QString accounts = resolved + QStringLiteral("/Accounts");
    const QString account = accounts + QLatin1Char('/') + accountKey(userID);
    const QString meetings = account + QStringLiteral("/Meetings");
    // Parents come first, so each level is checked before anything is created beneath it.
    for (const QString &level : {resolved, accounts, account, meetings})
        ensurePrivateMeetingDirectory(level);
    return meetings;
}

} // namespace vrell::AccountStorage
