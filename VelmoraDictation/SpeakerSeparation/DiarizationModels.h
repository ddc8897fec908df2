#pragma once

#include "CancellationToken.h"

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace vrell {

class HubClient;

// The two model files the diarizer reads, each with the SHA-256 it must have.
struct DiarizationModelFiles {
    QString segmentation;
    QString segmentationSha256;
    QString embedding;
    QString embeddingSha256;

    // Both files are there with their digests. Reads both files whole; call
    // it off the main thread.
    bool matchDigests() const;

    friend bool operator==(const DiarizationModelFiles &, const DiarizationModelFiles &) = default;
};

// Where one diarization model comes from: a file of a hub repository, and
// the SHA-256 this build pins for it (empty when the hub's listing decides).
struct DiarizationModelSource {
    QString repository;
    QString file;
    QString pinnedSha256;
};

// Brings the diarization models into a folder through the model hub. A file
// is trusted only with the digest the hub lists for it (which a pin, when
// set, must equal); the digest is recorded beside the file so that later
// preparations check it without the hub. Files that are missing or do not
// match are fetched (when downloads are allowed), and nothing is handed out
// before both match.
class DiarizationModels {
public:
    // The repositories and files of ModelRepositories with the build's pins,
    // in the state directory's "Models/Diarization".
    static DiarizationModels standard();

    DiarizationModels(DiarizationModelSource segmentation, DiarizationModelSource embedding, QString directory);

    // Throws DiarizerError (missing while downloads are off, no listed
    // digest, a listing that disagrees with a pin, or a digest mismatch), the
    // hub's error or CancelledError.
    QCoro::Task<DiarizationModelFiles> ensure(HubClient &hub, bool allowDownloads,
                                              std::function<void(double)> onProgress, CancellationToken token) const;

private:
    DiarizationModelSource m_segmentation;
    DiarizationModelSource m_embedding;
    QString m_directory;
};

} // namespace vrell
