#pragma once

#include "CancellationToken.h"
#include "VerifiedFileDigests.h"

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace vrell {

class HubClient;

// One model file fetched from the model hub, with the SHA-256 the hub's
// listing gave it recorded beside it ("<name>.sha256"). An engine opens it
// only once its bytes were found to have that digest (each version of the
// file is hashed once, see VerifiedFileDigests), so a damaged file counts as
// missing and the next fetch replaces it. A file without a recorded digest,
// as earlier versions of the application kept them, is never opened
// unchecked either: it needs the hub's listing, and the next fetch keeps it
// without downloading it again when it has the digest listed there.
class KeptModelFile {
public:
    KeptModelFile(QString path, VerifiedFileDigests digests);

    const QString &path() const { return m_path; }
    QString recordPath() const;

    // Without reading the model: it is there and this version of it is not
    // known to have another digest than the recorded one (with none
    // recorded, the next fetch decides).
    bool mayBeIntact() const;
    // The model has the recorded digest, so an engine may open it. Reads the
    // whole file when this version of it was not hashed before: call it off
    // the main thread.
    bool isIntact() const;

    // Records `sha256` as the digest the hub lists for the file.
    void record(const QString &sha256) const;

    // Fetches the file from `repository` at the pinned revision (the hub
    // client keeps a file already there with the listed digest) and records
    // the listed digest. Progress is the fraction of its bytes. Throws
    // HubError (NotFound when the repository does not list the file, Corrupt
    // when the listing names no digest for it, and the hub's failures),
    // FileError when the digest cannot be recorded, or CancelledError.
    QCoro::Task<void> fetch(HubClient &hub, QString repository, std::function<void(double)> onProgress,
                            CancellationToken token) const;

private:
    QString recordedSha256() const;

    QString m_path;
    VerifiedFileDigests m_digests;
};

} // namespace vrell
