/*
 * Tells whether the pinned model file is on disk and fetches it when it is not. `download` asks
 * `isInstalled` first and then runs `fetch`, which holds the hub's listing against the pin,
 * downloads the file and remembers its digest for later checks. Copies of a cache share one
 * failure flag, which sits behind a mutex because `checkInBackground` runs the check on a pool
 * thread.
 */
#include "LanguageModelCache.h"

#include "BuildSettings.h"
#include "ModelDirectories.h"
#include "ModelRepositories.h"
#include "PoolTask.h"

#include <QDir>
#include <algorithm>
#include <mutex>

namespace vrell {

struct LanguageModelCache::Knowledge {
    std::mutex mutex;
    bool downloadFailed = false;
};

// The pin is kept in lower case ("AB12" becomes "ab12"), since `fetch` compares it with the hub's
// digest letter for letter.
LanguageModelCache::LanguageModelCache(QString directory, QString repository, QString fileName, QString sha256,
                                       VerifiedFileDigests digests)
    : m_directory(std::move(directory))
    , m_repository(std::move(repository))
    , m_fileName(std::move(fileName))
    , m_sha256(std::move(sha256).toLower())
    , m_digests(std::move(digests))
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
    // Without a pin no file counts as installed, whatever is on the disk, and nothing is hashed.
    if (m_sha256.isEmpty() || !m_digests.matches(modelPath(), m_sha256))
        return false;
    // A good file ends an earlier failure even when it did not come from `download`.
    setDownloadFailed(false);
    return true;
}

// The task holds its own copy of the cache, so it may outlive this object; what it learns reaches
// the others through the state the copies share.
void LanguageModelCache::checkInBackground() const
{
    (void)runOnPool([cache = *this] { (void)cache.isInstalled(); });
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
    // Cleared before the new attempt, so that an earlier failure is not reported while this one
    // runs.
    setDownloadFailed(false);
    try {
        QCoro::Task<void> fetching = fetch(hub, std::move(onProgress), token);
        co_await fetching;
    } catch (const CancelledError &) {
        throw;
    } catch (...) {
        // An error that is not a CancelledError but comes after cancelling, such as a broken
        // transfer, is passed on without counting as a failure.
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
    // Fails before any request is sent, as no download could be checked without a pin.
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
    // A listing without a digest gets past the test above, so the pin is filled in for the hub
    // client to check the bytes against.
    file.sha256 = m_sha256;

    if (!QDir().mkpath(m_directory))
        throw HubError(HubError::Kind::UnsafePath, m_directory);
    // A damaged file is never opened; it need not take the disk meanwhile.
    QFile::remove(modelPath());
    // With a total of 200 bytes, 50 received report 0.25, and more than 200 still report 1.0. A
    // listed size of 0 reports nothing until the end.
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
    m_digests.remember(modelPath(), m_sha256);
    if (onProgress)
        onProgress(1.0);
}

} // namespace vrell
