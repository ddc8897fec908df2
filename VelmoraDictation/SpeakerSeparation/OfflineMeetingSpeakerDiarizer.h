#pragma once

#include "DiarizationModels.h"
#include "MeetingSpeakerDiarizing.h"

#include <memory>

namespace vrell {

// The diarizer that runs sherpa-onnx's offline speaker diarization in our
// helper executable, one process per recording: the library exits or aborts
// on a model it cannot read, and killing the helper is how a run is
// cancelled. Main thread only.
class OfflineMeetingSpeakerDiarizer : public MeetingSpeakerDiarizing {
public:
    // The installed helper, in "libexec/velmora-vrell" beside the
    // application's "bin" folder (the build tree keeps the same layout).
    static QString installedHelper();

    // The loader the meeting engine uses: fetches and checks the models,
    // then gives a diarizer on the installed helper. Throws DiarizerError, the
    // hub's error or CancelledError.
    static QCoro::Task<std::shared_ptr<MeetingSpeakerDiarizing>> load(bool allowDownloads, ProgressCallback onProgress,
                                                                      CancellationToken token);

    OfflineMeetingSpeakerDiarizer(QString helper, DiarizationModelFiles models);

    // Checks both models against their digests first, then runs the helper.
    // Throws DiarizerError when the helper fails, crashes or says something
    // it should not.
    QCoro::Task<std::vector<SpeakerTurn>> turns(QString audioFile, ProgressCallback onProgress,
                                                CancellationToken token) override;

private:
    QString m_helper;
    DiarizationModelFiles m_models;
};

} // namespace vrell
