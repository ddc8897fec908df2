#pragma once

#include "DiarizationModels.h"
#include "MeetingSpeakerDiarizing.h"

#include <chrono>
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
    // then gives a diarizer on `helper`. Throws DiarizerError, the hub's
    // error or CancelledError.
    static QCoro::Task<std::shared_ptr<MeetingSpeakerDiarizing>> load(bool allowDownloads, ProgressCallback onProgress,
                                                                      CancellationToken token,
                                                                      QString helper = installedHelper());

    // How long the helper may take over one recording: a floor for starting
    // it and loading the models on a busy machine, plus so many seconds per
    // second of the recording. The default is the application's; tests
    // shorten it.
    struct Timeout {
        std::chrono::milliseconds floor;
        double secondsPerRecordedSecond;

        static Timeout standard();
        std::chrono::milliseconds forRecording(double recordedSeconds) const;
    };

    OfflineMeetingSpeakerDiarizer(QString helper, DiarizationModelFiles models, Timeout timeout = Timeout::standard());

    // Checks both models against their digests first, then runs the helper.
    // Throws DiarizerError when the helper fails, crashes, says something it
    // should not, says more than a diarization of the recording could, or
    // does not finish in time; the helper is killed then.
    QCoro::Task<std::vector<SpeakerTurn>> turns(QString audioFile, ProgressCallback onProgress,
                                                CancellationToken token) override;

private:
    QString m_helper;
    DiarizationModelFiles m_models;
    Timeout m_timeout;
};

} // namespace vrell
