#include "DiarizationModels.h"

#include "BuildSettings.h"
#include "DiarizerError.h"
#include "HubClient.h"
#include "ModelDirectories.h"
#include "ModelRepositories.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace vrell {
namespace {

// Lower-case hex SHA-256 of a regular file, or empty when it cannot be read.
QString fileSha256(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

bool matches(const QString &path, const QString &sha256)
{
    return !sha256.isEmpty() && fileSha256(path) == sha256.toLower();
}

// Whether the segmentation and the embedding model match their pins.
using Readiness = std::pair<bool, bool>;

QFuture<Readiness> checkOffTheMainThread(const DiarizationModelFiles &files)
{
    return QtConcurrent::run([files] {
        return Readiness{matches(files.segmentation, files.segmentationSha256),
                         matches(files.embedding, files.embeddingSha256)};
    });
}

} // namespace

bool DiarizationModelFiles::matchPins() const
{
    return matches(segmentation, segmentationSha256) && matches(embedding, embeddingSha256);
}

DiarizationModels DiarizationModels::standard()
{
    return DiarizationModels(QString::fromLatin1(ModelRepositories::diarizationRepository),
                             QString::fromLatin1(ModelRepositories::diarizationSegmentationFile),
                             QString::fromLatin1(ModelRepositories::diarizationEmbeddingFile),
                             {QString::fromLatin1(BuildSettings::diarizationSegmentationSha256),
                              QString::fromLatin1(BuildSettings::diarizationEmbeddingSha256)},
                             ModelDirectories::diarization());
}

DiarizationModels::DiarizationModels(QString repository, QString segmentationFile, QString embeddingFile, Pins pins,
                                     QString directory)
    : m_repository(std::move(repository))
    , m_segmentationFile(std::move(segmentationFile))
    , m_embeddingFile(std::move(embeddingFile))
    , m_pins(std::move(pins))
    , m_directory(std::move(directory))
{
}

DiarizationModelFiles DiarizationModels::files() const
{
    const QDir directory(m_directory);
    return {directory.filePath(m_segmentationFile), m_pins.segmentationSha256, directory.filePath(m_embeddingFile),
            m_pins.embeddingSha256};
}

QCoro::Task<DiarizationModelFiles> DiarizationModels::ensure(HubClient &hub, bool allowDownloads,
                                                             std::function<void(double)> onProgress,
                                                             CancellationToken token) const
{
    if (m_pins.segmentationSha256.isEmpty() || m_pins.embeddingSha256.isEmpty())
        throw DiarizerError(QStringLiteral("This build has no pinned speaker separation models."));
    const DiarizationModelFiles wanted = files();
    // Named futures, not temporaries of the co_await: GCC 12 may destroy a
    // temporary lambda's captures twice there.
    QFuture<Readiness> present = checkOffTheMainThread(wanted);
    const auto [segmentationReady, embeddingReady] = co_await present;
    token.throwIfCancelled();
    if (segmentationReady && embeddingReady) {
        if (onProgress)
            onProgress(1.0);
        co_return wanted;
    }
    if (!allowDownloads)
        throw DiarizerError(QStringLiteral("The speaker separation models are not downloaded."));

    // A file with the listed size is kept by the hub client, so a file whose
    // digest is wrong goes first.
    if (!segmentationReady)
        QFile::remove(wanted.segmentation);
    if (!embeddingReady)
        QFile::remove(wanted.embedding);
    const QString segmentationFile = m_segmentationFile;
    const QString embeddingFile = m_embeddingFile;
    co_await hub.downloadRepository(
        m_repository, QString::fromLatin1(ModelRepositories::revision), m_directory,
        [segmentationFile, embeddingFile](const HubFile &file) {
            return file.path == segmentationFile || file.path == embeddingFile;
        },
        onProgress, token);
    QFuture<Readiness> fetched = checkOffTheMainThread(wanted);
    const auto [segmentationFetched, embeddingFetched] = co_await fetched;
    token.throwIfCancelled();
    if (!segmentationFetched || !embeddingFetched) {
        if (!segmentationFetched)
            QFile::remove(wanted.segmentation);
        if (!embeddingFetched)
            QFile::remove(wanted.embedding);
        throw DiarizerError(QStringLiteral("The downloaded speaker separation models do not match their digests."));
    }
    co_return wanted;
}

} // namespace vrell
