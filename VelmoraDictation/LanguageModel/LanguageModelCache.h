#pragma once

#include "CancellationToken.h"
#include "HubClient.h"

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace vrell {

// The on-device language model's file on disk. A download is complete only
// once the hub client has checked the file against the SHA-256 the hub
// announces and moved it into place; a marker beside it then records that
// digest and the size, and only a file matching its marker counts as
// installed, so the helper never opens an unchecked or damaged file.
class LanguageModelCache {
public:
    LanguageModelCache(QString directory, QString repository, QString fileName);
    // The model of ModelRepositories in its default folder.
    static LanguageModelCache standard();

    QString modelPath() const;
    // The file is there, was verified when downloaded and still has its size.
    bool isInstalled() const;

    // Fetches the model unless it is installed; progress is the fraction of
    // its bytes. Throws HubError (Corrupt when the hub announces no digest
    // for the file) or CancelledError.
    QCoro::Task<void> download(HubClient &hub, std::function<void(double)> onProgress, CancellationToken token);

private:
    QString markerPath() const;

    QString m_directory;
    QString m_repository;
    QString m_fileName;
};

} // namespace vrell
