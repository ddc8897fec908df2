#pragma once

#include "CancellationToken.h"
#include "HubClient.h"
#include "VerifiedFileDigests.h"

#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace vrell {

// The on-device language model's file on disk, pinned to one SHA-256: only
// a file with that digest counts as installed, so the helper never opens an
// unchecked, damaged or substituted file. The file is hashed once per
// version of it (VerifiedFileDigests, which its owner may share with the
// hub client). Copies share what they learnt: the hash of each version and
// how the last download ended.
class LanguageModelCache {
public:
    LanguageModelCache(QString directory, QString repository, QString fileName, QString sha256,
                       VerifiedFileDigests digests = {});
    // The model of ModelRepositories in its default folder, with the build's pin.
    static LanguageModelCache standard();

    QString modelPath() const;
    // The file is there and has the pinned digest. Reads the whole file when
    // this version of it was not hashed before; waits for a check of the
    // same version already running rather than reading it twice.
    bool isInstalled() const;
    // Starts that check on a worker thread, so that the first question asked
    // on the main thread finds the answer known.
    void checkInBackground() const;
    // The last download failed (cancelling is no failure) and no file was
    // installed since.
    bool lastDownloadFailed() const;

    // Fetches the model unless it is installed; progress is the fraction of
    // its bytes. Throws HubError (Corrupt when the hub lists another digest
    // than the pinned one or the bytes do not match it) or CancelledError.
    QCoro::Task<void> download(HubClient &hub, std::function<void(double)> onProgress, CancellationToken token);

private:
    struct Knowledge;

    QCoro::Task<void> fetch(HubClient &hub, std::function<void(double)> onProgress, CancellationToken token);
    void setDownloadFailed(bool failed) const;

    QString m_directory;
    QString m_repository;
    QString m_fileName;
    QString m_sha256;
    VerifiedFileDigests m_digests;
    std::shared_ptr<Knowledge> m_knowledge;
};

} // namespace vrell
