#pragma once

#include "CancellationToken.h"
#include "InferenceSerialGate.h"
#include "MeetingSpeechDecoding.h"
#include "MeetingSpeechScoring.h"
#include "SerialExecutor.h"
#include "TrackDetectorStates.h"
#include "VerifiedFileDigests.h"

#include <QString>
#include <functional>
#include <memory>

namespace vrell {

class ParakeetTranscriber;
class VoiceActivityStream;

// The meeting's own on-device speech: its own Parakeet recogniser and
// whisper.cpp's Silero voice-activity detector with one stream state per
// track. Prepares both, transcribes utterances one at a time in arrival order
// and scores frames for voice activity; without a prepared detector, frames
// are scored by level. Used on one thread (the main thread in the
// application); decoding runs on the recogniser's thread and scoring on a
// thread of its own, so a score never waits behind a decode.
class MeetingLocalSpeech final : public MeetingSpeechDecoding, public MeetingSpeechScoring {
public:
    using ProgressCallback = std::function<void(double)>;

    // The detector's model file in the model cache; the recogniser uses its
    // own default folder.
    static QString voiceActivityModelPath();

    MeetingLocalSpeech();
    ~MeetingLocalSpeech() override;
    MeetingLocalSpeech(const MeetingLocalSpeech &) = delete;
    MeetingLocalSpeech &operator=(const MeetingLocalSpeech &) = delete;

    // Returns at once when prepared; throws MeetingSpeechError (preparing)
    // while another preparation of the same model runs. Progress is clamped
    // to 0...1 and stops once `token` is cancelled.
    QCoro::Task<void> prepare(bool allowDownloads, ProgressCallback onProgress, CancellationToken token = {});
    // The same for the detector; its download progress is passed on as the
    // hub client reports it.
    QCoro::Task<void> prepareVoiceActivity(bool allowDownloads, ProgressCallback onProgress,
                                           CancellationToken token = {});

    bool isReady() const { return m_engine != nullptr; }
    bool neuralVADReady() const { return m_states != nullptr; }

    // Throws MeetingSpeechError (notPrepared) before prepare().
    QCoro::Task<Transcription> transcribe(std::vector<float> samples) override;
    QCoro::Task<float> score(std::vector<float> samples, MeetingTrack track, bool reset) override;

private:
    using DetectorStates = TrackDetectorStates<VoiceActivityStream>;

    QCoro::Task<void> prepareRecogniser(bool allowDownloads, ProgressCallback onProgress, CancellationToken token);
    QCoro::Task<void> prepareDetector(bool allowDownloads, ProgressCallback onProgress, CancellationToken token);

    // Which versions of both model files were found intact, so that
    // preparing again reads a kept file only when it changed.
    VerifiedFileDigests m_digests;
    std::shared_ptr<ParakeetTranscriber> m_engine;
    // Made when the detector is prepared; only the detector's thread
    // touches them.
    std::shared_ptr<DetectorStates> m_states;
    bool m_preparing = false;
    bool m_preparingVAD = false;
    InferenceSerialGate m_inference;
    SerialExecutor m_detectorThread{QStringLiteral("Meeting voice activity")};
};

} // namespace vrell
