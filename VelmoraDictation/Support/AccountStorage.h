#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>

// Keeps one signed-in account's settings and files apart from another's.
namespace vrell::AccountStorage {

// Settings copied from the device-wide domain into an account suite that
// lacks them, in this order.
const QStringList &copiedDeviceKeys();

// Lower-case hex SHA-256 of the user id's UTF-8 bytes, exactly as given.
QString accountKey(const QString &userID);

// "<applicationIdentifier>.account.<key>".
QString suiteName(const QString &userID);

// Opens the account's defaults suite and fills each copied key it lacks from
// `deviceDefaults`; nothing else is copied or removed. Throws FileError when
// the suite cannot be opened.
std::unique_ptr<QSettings> defaults(const QString &userID, QSettings &deviceDefaults);

// base/Accounts/<key>/Meetings, each level a real directory with mode 0700;
// symbolic links in `base` itself are resolved first. Throws FileError.
QString prepareMeetingsDirectory(const QString &userID, const QString &base);

// Makes `path` a private directory. An existing item that is not a real
// directory (a symbolic link included) is left untouched and refused with a
// FileError whose code is ENOTDIR.
void ensurePrivateMeetingDirectory(const QString &path);

} // namespace vrell::AccountStorage
