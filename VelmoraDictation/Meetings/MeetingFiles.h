#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>

namespace vrell {

// Every file access of one account's meeting library. Paths are absolute;
// `root` is the library folder. What is read, written, listed or removed
// must lie strictly below the root; the root may have no symbolic-link
// ancestor but "/tmp" and "/var"; below it only real directories and regular
// files with a single link, all of this user, are accepted (anything else
// fails with MeetingStoreError::unsafePath and is left untouched). Paths are
// checked first; then every read, write, listing and removal goes through
// descriptors opened from the root down, each folder opened without
// following a link, so a link swapped in after a check is never followed.
// Folders get mode 0700, files 0600, writes are atomic. Other failures are
// the system's FileError. No state is kept between calls.
namespace MeetingFiles {

// Largest "meeting.json" or "index.json" that is read.
inline constexpr qint64 readLimit = 64 * 1024 * 1024;

bool isRecordingFileName(const QString &name);
// The text after the last "." is "tmp" or "partial", exactly.
bool isTemporaryAudioName(const QString &name);

enum class ItemType { directory, regularFile, symbolicLink, other };

struct ItemAttributes {
    ItemType type = ItemType::other;
    quint64 linkCount = 0;
    QDateTime modified;
};

// The attributes of an item below the root, read without following a
// link; nothing when it does not exist (the error is thrown only where
// `require` is set).
std::optional<ItemAttributes> attributes(const QString &path, const QString &root);
ItemAttributes requireAttributes(const QString &path, const QString &root);

// Lexically cleaned absolute path ("." and ".." removed, no links resolved).
QString standardized(const QString &path);

void prepareRoot(const QString &root);
void validate(const QString &path, const QString &root);
bool isMissing(const std::exception &error);
std::optional<QByteArray> readFile(const QString &path, const QString &root);
// Whether readFile refused the file for being larger than readLimit.
bool isOverReadLimit(const std::exception &error);
// Renames a file too large to read to a new "<name>.<UUID>.bak" beside it,
// without reading it.
void moveAsideAsBackup(const QString &path, const QString &root);
void write(const QByteArray &bytes, const QString &path, const QString &root);
void validateTree(const QString &path, const QString &root);
void removeTree(const QString &path, const QString &root);
void removeAudio(const QString &meetingFolder, const QString &root);
// The UUID-named folders of the root, each checked and made private.
QStringList meetingDirectories(const QString &root);

// All names in the root or a folder below it, hidden ones included, in the
// system's order.
QStringList list(const QString &folder, const QString &root);
// Makes a folder below the root private (created with missing parents, mode
// 0700); a link or a foreign folder on the way is refused with unsafePath.
void ensurePrivateFolder(const QString &folder, const QString &root);
// Removes one regular file of a meeting folder (a link or anything else
// there is refused with unsafePath).
void removeFile(const QString &path, const QString &root);
// Removes the temporary files that atomic writes left in the root or a
// meeting folder when the process died during a save: only those of a
// target `isOurs` accepts, and only plain files of this user with one link.
// Best effort: one that stays is harmless.
void removeStaleTemporaries(const QString &folder, const QString &root,
                            const std::function<bool(const QString &target)> &isOurs);

} // namespace MeetingFiles
} // namespace vrell
