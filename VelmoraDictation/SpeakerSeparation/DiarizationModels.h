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

    // Both files are there with their pinned digests. Reads both files
    // whole; call it off the main thread.
    bool matchPins() const;
};

// Brings the diarization models into a folder through the model hub: files
// that are missing or do not match their pinned SHA-256 are fetched (when
// downloads are allowed), and nothing is handed out before both match.
class DiarizationModels {
public:
    struct Pins {
        QString segmentationSha256;
        QString embeddingSha256;
    };

    // The repository and files of ModelRepositories with the build's pins, in
    // the state directory's "Models/Diarization".
    static DiarizationModels standard();

    DiarizationModels(QString repository, QString segmentationFile, QString embeddingFile, Pins pins,
                      QString directory);

    DiarizationModelFiles files() const;

    // Throws DiarizerError (not pinned, missing while downloads are off, or
    // a digest mismatch), the hub's error or CancelledError.
    QCoro::Task<DiarizationModelFiles> ensure(HubClient &hub, bool allowDownloads,
                                              std::function<void(double)> onProgress, CancellationToken token) const;

private:
    QString m_repository;
    QString m_segmentationFile;
    QString m_embeddingFile;
    Pins m_pins;
    QString m_directory;
};

} // namespace vrell
