#include "LanguageModelCache.h"

#include "ModelDirectories.h"
#include "ModelRepositories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vrell {

namespace {

// A marker is small; anything larger is not one of ours.
constexpr qint64 maximumMarkerBytes = 256;

} // namespace

LanguageModelCache::LanguageModelCache(QString directory, QString repository, QString fileName)
    : m_directory(std::move(directory))
    , m_repository(std::move(repository))
    , m_fileName(std::move(fileName))
{
}

LanguageModelCache LanguageModelCache::standard()
{
    return LanguageModelCache(ModelDirectories::languageModel(),
                              QString::fromLatin1(ModelRepositories::languageModelRepository),
                              QString::fromLatin1(ModelRepositories::languageModelFile));
}

QString LanguageModelCache::modelPath() const
{
    return QDir(m_directory).filePath(m_fileName);
}

QString LanguageModelCache::markerPath() const
{
    return modelPath() + QStringLiteral(".sha256");
}

bool LanguageModelCache::isInstalled() const
{
    const QFileInfo model(modelPath());
    if (!model.isFile() || model.isSymLink())
        return false;
    QFile marker(markerPath());
    if (!marker.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> fields = marker.read(maximumMarkerBytes).trimmed().split(' ');
    return fields.size() == 2 && fields[0].size() == 64 && fields[1].toLongLong() == model.size();
}

QCoro::Task<void> LanguageModelCache::download(HubClient &hub, std::function<void(double)> onProgress,
                                               CancellationToken token)
{
    if (isInstalled()) {
        if (onProgress)
            onProgress(1.0);
        co_return;
    }
    const QString revision = QString::fromLatin1(ModelRepositories::revision);
    auto listing = hub.listFiles(m_repository, revision, token);
    const QList<HubFile> files = co_await std::move(listing);
    const auto file = std::find_if(files.begin(), files.end(),
                                   [this](const HubFile &candidate) { return candidate.path == m_fileName; });
    if (file == files.end())
        throw HubError(HubError::Kind::NotFound, m_fileName);
    if (file->sha256.size() != 64)
        throw HubError(HubError::Kind::Corrupt, QStringLiteral("the hub announces no digest for %1").arg(m_fileName));

    if (!QDir().mkpath(m_directory))
        throw HubError(HubError::Kind::UnsafePath, m_directory);
    QFile::remove(markerPath());
    const qint64 total = file->size;
    auto downloading = hub.downloadFile(
        m_repository, revision, *file, modelPath(),
        [onProgress, total](qint64 bytes) {
            if (onProgress && total > 0)
                onProgress(std::min(1.0, double(bytes) / double(total)));
        },
        token);
    co_await std::move(downloading);

    QSaveFile marker(markerPath());
    if (!marker.open(QIODevice::WriteOnly)
        || marker.write(file->sha256.toLatin1() + ' ' + QByteArray::number(QFileInfo(modelPath()).size()) + '\n') < 0
        || !marker.commit())
        throw HubError(HubError::Kind::UnsafePath, markerPath());
    if (onProgress)
        onProgress(1.0);
}

} // namespace vrell
