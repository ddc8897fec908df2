/*
 * Ties a model file to a digest kept in a small text file beside it. fetch downloads the model or
 * keeps a matching one, then writes the record; the two intactness checks read that record back
 * and compare it with what is known of the model.
 */
#include "KeptModelFile.h"

#include "HubClient.h"
#include "HubListing.h"
#include "ModelDirectories.h"
#include "ModelRepositories.h"
#include "PrivateFiles.h"

#include <QFileInfo>

namespace vrell {
namespace {

// A record holds 64 hex digits and a line break; anything larger is not one
// of ours.
constexpr qint64 maximumRecordBytes = 128;

} // namespace

KeptModelFile::KeptModelFile(QString path, VerifiedFileDigests digests)
    : m_path(std::move(path))
    , m_digests(std::move(digests))
{
}

QString KeptModelFile::recordPath() const
{
    return m_path + QStringLiteral(".sha256");
}

QString KeptModelFile::recordedSha256() const
{
    try {
        const std::optional<QByteArray> record = PrivateFiles::read(recordPath(), maximumRecordBytes);
        const QString recorded = record ? QString::fromLatin1(record->trimmed()) : QString();
        // A missing, unreadable or malformed record all read as "none recorded".
        return HubListing::isSha256(recorded) ? recorded : QString();
    } catch (const FileError &) {
        return {};
    }
}

bool KeptModelFile::mayBeIntact() const
{
    const QFileInfo file(m_path);
    if (!file.isFile() || file.isSymLink() || file.size() < 1)
        return false;
    const QString recorded = recordedSha256();
    return recorded.isEmpty() || !m_digests.isKnownToDiffer(m_path, recorded);
}

bool KeptModelFile::isIntact() const
{
    const QString recorded = recordedSha256();
    return !recorded.isEmpty() && m_digests.matches(m_path, recorded);
}

void KeptModelFile::record(const QString &sha256) const
{
    // Lower case is needed because reading back accepts nothing else; the line break is trimmed
    // there.
    PrivateFiles::writeAtomically(recordPath(), sha256.toLower().toLatin1() + '\n', ModelDirectories::stateDirectory());
}

QCoro::Task<void> KeptModelFile::fetch(HubClient &hub, QString repository, std::function<void(double)> onProgress,
                                       CancellationToken token) const
{
    const QFileInfo file(m_path);
    const QString wanted = file.fileName();
    // The listed path must equal the bare file name, so only a file at the repository's top level
    // matches, and it lands exactly at m_path. This object and `hub` have to outlive the task.
    QCoro::Task<QList<HubFile>> downloading = hub.downloadRepository(
        repository, QString::fromUtf8(ModelRepositories::revision), file.path(),
        [wanted](const HubFile &listed) { return listed.path == wanted; },
        [onProgress](double fraction) {
            if (onProgress)
                onProgress(fraction);
        },
        std::move(token));
    const QList<HubFile> files = co_await downloading;
    if (files.isEmpty())
        throw HubError(HubError::Kind::NotFound, wanted);
    // Without a listed digest nothing could tell a damaged file later.
    if (!HubListing::isSha256(files.first().sha256))
        throw HubError(HubError::Kind::Corrupt, QStringLiteral("%1: the listing names no SHA-256").arg(wanted));
    // Written last, so a failed download never records a new digest.
    record(files.first().sha256);
}

} // namespace vrell
