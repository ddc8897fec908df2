#pragma once

#include "AsyncEvent.h"
#include "MeetingCapture/MeetingCaptureContext.h"
#include "MeetingCapture/MeetingCaptureStream.h"
#include "MeetingChunkInbox.h"
#include "MeetingPipeline.h"
#include "Meetings/MeetingEngineProviding.h"
#include "Meetings/MeetingSessionDriving.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vrell {

class MeetingAudioWriter;
class MeetingMicCapture;
class SpeakerSeparator;
class SystemAudioTap;

// One meeting's audio from consent to the end: owns the microphone ("you")
// and the system audio ("others"), the writer of both track files and the
// live transcription, fans every chunk out to the writer and the pipeline,
// keeps the live segment list, gives the microphone up during dictations and
// at the end stops capture, closes the files, finishes the transcript and,
// when asked, separates the other speakers. Main thread only; the owner ends
// every started session with finish() or cancel() and keeps it until then.
class MeetingSession final : public QObject, public MeetingSessionDriving {
public:
    // How a session makes its two capture objects and reads the capture clock.
    struct CaptureDevices {
        using MakeMicrophone = std::function<std::unique_ptr<MeetingMicCapture>(
            MeetingCaptureContext, MeetingCaptureStream::ChunkConsumer, MeetingCaptureStream::LevelConsumer,
            MeetingCaptureStream::ErrorConsumer)>;
        using MakeSystemAudio = std::function<std::unique_ptr<SystemAudioTap>(
            MeetingCaptureContext, MeetingCaptureStream::ChunkConsumer, MeetingCaptureStream::LevelConsumer,
            MeetingCaptureStream::ErrorConsumer)>;

        MakeMicrophone makeMicrophone;
        MakeSystemAudio makeSystemAudio;
        std::function<HostTime()> clock;

        // The desktop's microphone and default output, on the host clock.
        static CaptureDevices platform();
    };

    // Builds the writer (its files in `directory`) and the pipeline; throws
    // the writer's error, and then nothing is kept.
    MeetingSession(QUuid id, QString accountID, QString directory, bool microphoneOnly,
                   std::optional<QString> deviceUID, bool diarization, std::shared_ptr<MeetingSpeechDecoding> decoder,
                   std::shared_ptr<MeetingSpeechScoring> scorer, std::shared_ptr<SpeakerSeparator> separator,
                   MeetingSessionCallbacks callbacks, std::function<void()> onCancelled,
                   CaptureDevices devices = CaptureDevices::platform());
    ~MeetingSession() override;

    QUuid id() const override { return m_id; }
    // A session starts once: a second call is refused with the microphone's
    // own refusal and leaves the running capture alone.
    QCoro::Task<void> start() override;
    void pauseForDictation() override;
    void resumeAfterDictation() override;
    QCoro::Task<MeetingSessionResult> finish() override;
    void revokeCapture() override;
    QCoro::Task<void> cancel() override;

    const std::vector<MeetingSegment> &segments() const { return m_segments; }
    bool isMicrophonePaused() const { return m_micPaused; }
    std::optional<double> stoppedElapsed() const { return m_stoppedElapsed; }

private:
    struct EventRelay;

    // Continues on the main thread and hands the event to the relay's receiver.
    static QCoro::Task<void> forward(std::shared_ptr<EventRelay> relay, MeetingPipeline::Event event);
    void receive(const MeetingPipeline::Event &event);
    void recordStopTime();
    QCoro::Task<void> runCancellation();
    // Throws CancelledError when cancelled or no longer current.
    void checkpoint() const;
    MeetingCaptureStream::LevelConsumer levelUpdater(float MeetingSession::*level);
    MeetingCaptureStream::ErrorConsumer captureErrorReporter();

    const QUuid m_id;
    const MeetingCaptureContext m_context;
    const bool m_microphoneOnly;
    const std::optional<QString> m_deviceUID;
    const bool m_diarization;
    const CaptureDevices m_devices;
    std::shared_ptr<SpeakerSeparator> m_separator;
    const MeetingSessionCallbacks m_callbacks;
    const std::function<void()> m_onCancelled;
    std::shared_ptr<EventRelay> m_relay;
    std::unique_ptr<MeetingAudioWriter> m_writer;
    std::unique_ptr<MeetingPipeline> m_pipeline;
    std::shared_ptr<MeetingChunkInbox> m_inbox;
    std::unique_ptr<MeetingMicCapture> m_mic;
    std::unique_ptr<SystemAudioTap> m_tap;
    std::optional<AsyncEvent> m_cancellation;
    bool m_cancelled = false;
    bool m_stopped = false;
    bool m_micPaused = false;
    std::vector<MeetingSegment> m_segments;
    float m_micLevel = 0;
    float m_systemLevel = 0;
    std::optional<double> m_stoppedElapsed;
};

} // namespace vrell
