/*
 * Hashes the two model files on a pool thread and compares each with the digest it is known to
 * need, a pin or the record beside it. When both agree, ensure() finishes without asking the hub.
 * Otherwise it fetches both hub listings, replaces the files whose digest differs and writes the
 * records after the last download. A run that stops before then can leave a good file without a
 * record; a later call that asks the hub keeps such a file if it has the listed digest.
 */
#include "DiarizationModels.h"

#include "BuildSettings.h"
#include "DiarizerError.h"
#include "HubClient.h"
#include "HubListing.h"
#include "ModelDirectories.h"
#include "ModelRepositories.h"
#include "PoolTask.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <array>
#include <qcoro/qcorofuture.h>

namespace vrell {
namespace {

// A digest record holds 64 hex digits and a line break; anything larger is
// not one of ours.
constexpr qint64 maximumRecordBytes = 128;

// Lower-case hex SHA-256 of a regular file, or empty when it cannot be read.
QString fileSha256(const QString &path)
{
    // isFile() follows links, so a link to a regular file needs the second test to be refused.
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // addData() reads the device to its end in pieces, so a large model is not held in memory
    // whole. A read error gives an empty digest, not the digest of the part that was read.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

bool matches(const QString &path, const QString &sha256)
{
    // An unreadable file hashes to an empty string, so without the first test an empty expected
    // digest would match a missing file.
    return !sha256.isEmpty() && fileSha256(path) == sha256.toLower();
}

// One model in the folder: its file, and beside it the digest the hub listed
// when it was fetched.
struct LocalModel {
    DiarizationModelSource source;
    QString path;

    QString recordPath() const { return path + QStringLiteral(".sha256"); }

    // What the file must hash to when the hub is not asked: the pin, else the
    // recorded digest; empty when neither is known.
    QString knownSha256() const
    {
        // A pin wins outright and the record is not opened, so a build with a changed pin finds
        // the existing file stale at once.
        if (!source.pinnedSha256.isEmpty())
            return source.pinnedSha256;
        QFile record(recordPath());
        if (!record.open(QIODevice::ReadOnly))
            return {};
        const QString recorded = QString::fromLatin1(record.read(maximumRecordBytes).trimmed());
        // A damaged record counts as no record, which sends ensure() to the hub instead of
        // comparing with garbage.
        return HubListing::isSha256(recorded) ? recorded : QString();
    }

    void record(const QString &sha256) const
    {
        // QSaveFile writes to a temporary file that commit() renames into place, so an interrupted
        // write cannot leave half a digest.
        QSaveFile record(recordPath());
        if (!record.open(QIODevice::WriteOnly) || record.write(sha256.toLatin1() + '\n') < 0 || !record.commit())
            throw DiarizerError(QStringLiteral("The speaker separation model digest could not be recorded."));
    }

    void remove() const
    {
        QFile::remove(path);
        QFile::remove(recordPath());
    }
};

using LocalModels = std::array<LocalModel, 2>;

// Each model's file digest and the digest it is known to need.
struct LocalState {
    // Empty for a file that could not be read, as `known` is without a pin or a usable record.
    QString actual;
    QString known;
};
using LocalStates = std::array<LocalState, 2>;

QFuture<LocalStates> readOffTheMainThread(const LocalModels &models)
{
    // The models are captured by value, since the task runs on another thread and must not lean on
    // the caller's variables.
    return runOnPool([models] {
        LocalStates states;
        for (size_t index = 0; index < models.size(); ++index)
            states[index] = {fileSha256(models[index].path), models[index].knownSha256()};
        return states;
    });
}

// The model's file as the hub lists it, with the digest it must have.
QCoro::Task<HubFile> listed(HubClient &hub, DiarizationModelSource source, CancellationToken token)
{
    const QString revision = QString::fromLatin1(ModelRepositories::revision);
    QCoro::Task<HubFile> listing = hub.listedFile(source.repository, revision, source.file, token);
    HubFile file = co_await listing;
    // Refused for a pinned model too, so the comparison below has a digest on both sides.
    if (!HubListing::isSha256(file.sha256))
        throw DiarizerError(
            QStringLiteral("The hub lists no digest for the speaker separation model %1.").arg(source.file));
    if (!source.pinnedSha256.isEmpty() && file.sha256 != source.pinnedSha256)
        throw DiarizerError(
            QStringLiteral("The hub lists another speaker separation model %1 than this build pins.").arg(source.file));
    co_return file;
}

} // namespace

// A mismatch in the segmentation model ends the check before the embedding file is read.
bool DiarizationModelFiles::matchDigests() const
{
    return matches(segmentation, segmentationSha256) && matches(embedding, embeddingSha256);
}

DiarizationModels DiarizationModels::standard()
{
    return DiarizationModels({QString::fromLatin1(ModelRepositories::diarizationSegmentationRepository),
                              QString::fromLatin1(ModelRepositories::diarizationSegmentationFile),
                              QString::fromLatin1(BuildSettings::diarizationSegmentationSha256)},
                             {QString::fromLatin1(ModelRepositories::diarizationEmbeddingRepository),
                              QString::fromLatin1(ModelRepositories::diarizationEmbeddingFile),
                              QString::fromLatin1(BuildSettings::diarizationEmbeddingSha256)},
                             ModelDirectories::diarization());
}

DiarizationModels::DiarizationModels(DiarizationModelSource segmentation, DiarizationModelSource embedding,
                                     QString directory)
    : m_segmentation(std::move(segmentation))
    , m_embedding(std::move(embedding))
    , m_directory(std::move(directory))
{
    // Digests are compared in the lower case of a hash's hex.
    m_segmentation.pinnedSha256 = m_segmentation.pinnedSha256.toLower();
    m_embedding.pinnedSha256 = m_embedding.pinnedSha256.toLower();
}

QCoro::Task<DiarizationModelFiles> DiarizationModels::ensure(HubClient &hub, bool allowDownloads,
                                                             std::function<void(double)> onProgress,
                                                             CancellationToken token) const
{
    // Each in a folder of its own: both repositories may name their file alike.
    const QDir directory(m_directory);
    const LocalModels models{
        LocalModel{m_segmentation, directory.filePath(QStringLiteral("segmentation/") + m_segmentation.file)},
        LocalModel{m_embedding, directory.filePath(QStringLiteral("embedding/") + m_embedding.file)}};
    const auto handOut = [&models](const QString &segmentationSha256, const QString &embeddingSha256) {
        return DiarizationModelFiles{models[0].path, segmentationSha256, models[1].path, embeddingSha256};
    };

    QFuture<LocalStates> reading = readOffTheMainThread(models);
    const LocalStates present = co_await reading;
    // Hashing does not look at the token, so a cancellation during it takes effect here.
    token.throwIfCancelled();
    // Two empty strings compare equal, so a missing model without a known digest has to be ruled
    // out first.
    const auto isReady = [](const LocalState &state) { return !state.known.isEmpty() && state.actual == state.known; };
    if (isReady(present[0]) && isReady(present[1])) {
        if (onProgress)
            onProgress(1.0);
        co_return handOut(present[0].known, present[1].known);
    }
    // Also reached with both files present when one has neither pin nor record: nothing local can
    // then say whether it is right.
    if (!allowDownloads)
        throw DiarizerError(QStringLiteral("The speaker separation models are not downloaded."));

    // Both listings come before any file is touched. A missing digest or a pin conflict in the
    // second leaves the first model in place, and the total is known before progress starts.
    std::array<HubFile, 2> wanted;
    for (size_t index = 0; index < models.size(); ++index) {
        QCoro::Task<HubFile> listing = listed(hub, models[index].source, token);
        wanted[index] = co_await listing;
    }
    // Counts just the files to be fetched: with a matching first model and a second of 40 MB, the
    // total is 40 MB. A negative listed size counts as 0.
    qint64 total = 0;
    for (size_t index = 0; index < models.size(); ++index) {
        if (present[index].actual != wanted[index].sha256)
            total += std::max<qint64>(wanted[index].size, 0);
    }
    qint64 done = 0;
    const QString revision = QString::fromLatin1(ModelRepositories::revision);
    for (size_t index = 0; index < models.size(); ++index) {
        const LocalModel &model = models[index];
        if (present[index].actual == wanted[index].sha256)
            continue;
        // A stale file and its record go first: a failed fetch leaves nothing trusted.
        model.remove();
        // `bytes` is taken as the running count within the current file. With files of 10 and 30
        // MB, 15 MB into the second gives (10 + 15) / 40 = 0.625. The cap covers a file longer
        // than listed, and a total of 0 skips the division.
        const std::function<void(qint64)> onBytes = [&onProgress, &done, total](qint64 bytes) {
            if (onProgress && total > 0)
                onProgress(std::min(1.0, double(done + bytes) / double(total)));
        };
        QCoro::Task<void> downloading = hub.downloadFile(model.source.repository, revision, wanted[index], model.path,
                                                         onBytes, token);
        co_await downloading;
        // Adds the listed size, the one `total` was summed from, so the next file's share starts
        // where this one's ends.
        done += std::max<qint64>(wanted[index].size, 0);
    }
    token.throwIfCancelled();
    // Covers skipped files too: a matching file without a record gets one here, so the next call
    // can do without the hub.
    for (size_t index = 0; index < models.size(); ++index)
        models[index].record(wanted[index].sha256);
    if (onProgress)
        onProgress(1.0);
    co_return handOut(wanted[0].sha256, wanted[1].sha256);
}

} // namespace vrell
