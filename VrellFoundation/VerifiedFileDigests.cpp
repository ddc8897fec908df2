/*
 * Answers digest questions from a table of file versions guarded by one mutex. Each question first
 * takes the file's identity from its path, and a stored digest counts only while that identity
 * still matches. On a miss, matches announces the version in a second table, hashes it with the
 * mutex released, then stores the result and wakes the waiters.
 */
#include "VerifiedFileDigests.h"

#include "PrivateFiles.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vrell {

struct VerifiedFileDigests::Knowledge {
    struct Version {
        FileIdentity identity;
        QString sha256;
    };

    // Guards both tables below; it is not held while a file is read.
    std::mutex mutex;
    // Per path, the last version hashed (or written checked) and its digest.
    QHash<QString, Version> known;
    // Per path, the version being hashed now, announced on `hashed` when done.
    QHash<QString, FileIdentity> hashing;
    std::condition_variable hashed;
};

namespace {

// The version of the regular file at `path`, not following a symbolic link.
std::optional<FileIdentity> identityOf(const QString &path)
{
    struct stat status { };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileIdentity::of(status);
}

// The SHA-256 of the file version `identity` names, or nothing when another
// version took its place before or while it was read.
std::optional<QString> sha256Of(const QString &path, const FileIdentity &identity)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    QFile file;
    // The QFile closes the descriptor only once open has succeeded, so the failure path closes it
    // by hand.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return std::nullopt;
    }
    // Looks at the open descriptor, not the path, so it describes the very file being read. The
    // first check catches a replacement between lstat and open, the second a change during the
    // read.
    const auto unchanged = [&] {
        struct stat status { };
        return ::fstat(descriptor, &status) == 0 && FileIdentity::of(status) == identity;
    };
    if (!unchanged())
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file) || !unchanged())
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

VerifiedFileDigests::VerifiedFileDigests()
    : m_knowledge(std::make_shared<Knowledge>())
{
}

bool VerifiedFileDigests::matches(const QString &path, const QString &sha256) const
{
    const QString wanted = sha256.toLower();
    if (wanted.isEmpty())
        return false;
    const std::optional<FileIdentity> identity = identityOf(path);
    if (!identity)
        return false;
    std::unique_lock lock(m_knowledge->mutex);
    // Only a run on this same version blocks; a run on another version of the path does not. After
    // waking, the table is consulted first, and if that run got no digest this caller hashes the
    // file itself.
    m_knowledge->hashed.wait(lock, [&] {
        const auto running = m_knowledge->hashing.constFind(path);
        return running == m_knowledge->hashing.constEnd() || *running != *identity;
    });
    const auto known = m_knowledge->known.constFind(path);
    if (known != m_knowledge->known.constEnd() && known->identity == *identity)
        return known->sha256 == wanted;
    m_knowledge->hashing.insert(path, *identity);
    lock.unlock();
    const std::optional<QString> actual = sha256Of(path, *identity);
    lock.lock();
    m_knowledge->hashing.remove(path);
    // The mutex stays held until return, so woken waiters see the digest stored below. All are
    // woken because they may wait for different paths.
    m_knowledge->hashed.notify_all();
    if (!actual)
        return false;
    m_knowledge->known.insert(path, Knowledge::Version{*identity, *actual});
    return *actual == wanted;
}

bool VerifiedFileDigests::isKnownToDiffer(const QString &path, const QString &sha256) const
{
    const std::optional<FileIdentity> identity = identityOf(path);
    if (!identity)
        return false;
    const std::lock_guard lock(m_knowledge->mutex);
    const auto known = m_knowledge->known.constFind(path);
    // False also covers a version that was never hashed, so it does not mean that the digest
    // matches.
    return known != m_knowledge->known.constEnd() && known->identity == *identity && known->sha256 != sha256.toLower();
}

void VerifiedFileDigests::remember(const QString &path, const QString &sha256) const
{
    const std::optional<FileIdentity> identity = identityOf(path);
    if (!identity)
        return;
    const std::lock_guard lock(m_knowledge->mutex);
    // Stored in lower case, as the comparisons expect, replacing what was known of an earlier
    // version.
    m_knowledge->known.insert(path, Knowledge::Version{*identity, sha256.toLower()});
}

} // namespace vrell
