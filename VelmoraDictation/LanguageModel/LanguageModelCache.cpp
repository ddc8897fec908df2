#include "LanguageModelCache.h"

#include "BuildSettings.h"
#include "ModelDirectories.h"
#include "ModelRepositories.h"
#include "PrivateFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vrell {

struct LanguageModelCache::Knowledge {
    std::mutex mutex;
    // The versions of the file last found to have the pinned digest, and not to.
    std::optional<FileIdentity> matching;
    std::optional<FileIdentity> differing;
    // The version being hashed now, announced on `hashed` when done.
    std::optional<FileIdentity> hashing;
    std::condition_variable hashed;
    bool downloadFailed = false;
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
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return std::nullopt;
    }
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

LanguageModelCache::LanguageModelCache(QString directory, QString repository, QString fileName, QString sha256)
    : m_directory(std::move(directory))
    , m_repository(std::move(repository))
    , m_fileName(std::move(fileName))
    , m_sha256(std::move(sha256).toLower())
    , m_knowledge(std::make_shared<Knowledge>())
{
}

LanguageModelCache LanguageModelCache::standard()
{
    return LanguageModelCache(ModelDirectories::languageModel(),
                              QString::fromLatin1(ModelRepositories::languageModelRepository),
                              QString::fromLatin1(ModelRepositories::languageModelFile),
                              QString::fromLatin1(BuildSettings::languageModelSha256));
}

QString LanguageModelCache::modelPath() const
{
    return QDir(m_directory).filePath(m_fileName);
}

bool LanguageModelCache::isInstalled() const
{
    if (m_sha256.isEmpty())
        return false;
    const std::optional<FileIdentity> identity = identityOf(modelPath());
    if (!identity)
        return false;
    std::unique_lock lock(m_knowledge->mutex);
    m_knowledge->hashed.wait(lock, [&] { return m_knowledge->hashing != identity; });
    if (m_knowledge->matching == identity)
        return true;
    if (m_knowledge->differing == identity)
        return false;
    m_knowledge->hashing = identity;
    lock.unlock();
    const std::optional<QString> sha256 = sha256Of(modelPath(), *identity);
    lock.lock();
    m_knowledge->hashing.reset();
    m_knowledge->hashed.notify_all();
    if (!sha256)
        return false;
    const bool matches = *sha256 == m_sha256;
    (matches ? m_knowledge->matching : m_knowledge->differing) = identity;
    if (matches)
        m_knowledge->downloadFailed = false;
    return matches;
}

void LanguageModelCache::checkInBackground() const
{
    (void)QtConcurrent::run([cache = *this] { (void)cache.isInstalled(); });
}

bool LanguageModelCache::lastDownloadFailed() const
{
    const std::lock_guard lock(m_knowledge->mutex);
    return m_knowledge->downloadFailed;
}

QCoro::Task<void> LanguageModelCache::download(HubClient &hub, std::function<void(double)> onProgress,
                                               CancellationToken token)
{
    if (isInstalled()) {
        if (onProgress)
            onProgress(1.0);
        co_return;
    }
    setDownloadFailed(false);
    try {
        QCoro::Task<void> fetching = fetch(hub, std::move(onProgress), token);
        co_await fetching;
    } catch (const CancelledError &) {
        throw;
    } catch (...) {
        setDownloadFailed(!token.isCancelled());
        throw;
    }
}

void LanguageModelCache::setDownloadFailed(bool failed) const
{
    const std::lock_guard lock(m_knowledge->mutex);
    m_knowledge->downloadFailed = failed;
}

QCoro::Task<void> LanguageModelCache::fetch(HubClient &hub, std::function<void(double)> onProgress,
                                            CancellationToken token)
{
    if (m_sha256.isEmpty())
        throw HubError(HubError::Kind::Corrupt, QStringLiteral("no digest is pinned for %1").arg(m_fileName));
    const QString revision = QString::fromLatin1(ModelRepositories::revision);
    QCoro::Task<HubFile> listing = hub.listedFile(m_repository, revision, m_fileName, token);
    HubFile file = co_await listing;
    // Nothing is fetched that could not be kept.
    if (!file.sha256.isEmpty() && file.sha256 != m_sha256)
        throw HubError(
            HubError::Kind::Corrupt,
            QStringLiteral("the hub lists %1 with SHA-256 %2, pinned %3").arg(m_fileName, file.sha256, m_sha256));
    file.sha256 = m_sha256;

    if (!QDir().mkpath(m_directory))
        throw HubError(HubError::Kind::UnsafePath, m_directory);
    // A damaged file is never opened; it need not take the disk meanwhile.
    QFile::remove(modelPath());
    const qint64 total = file.size;
    auto downloading = hub.downloadFile(
        m_repository, revision, file, modelPath(),
        [onProgress, total](qint64 bytes) {
            if (onProgress && total > 0)
                onProgress(std::min(1.0, double(bytes) / double(total)));
        },
        token);
    co_await std::move(downloading);

    // The hub client checked the bytes against the pin before moving them
    // into place.
    const std::optional<FileIdentity> identity = identityOf(modelPath());
    {
        const std::lock_guard lock(m_knowledge->mutex);
        m_knowledge->matching = identity;
    }
    if (onProgress)
        onProgress(1.0);
}

} // namespace vrell
