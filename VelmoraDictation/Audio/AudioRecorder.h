#pragma once

#include "AudioDevices.h"
#include "OsmetAudioCapture.h"

#include <QUuid>
#include <memory>
#include <mutex>

namespace vrell {

class AudioInput;
class AudioInputStream;
struct AudioInputChunk;

// Records the chosen microphone as 16 kHz mono float samples, up to 300 s,
// with a live level. One recorder serves dictation and narration in turn.
// start/stop and the accessors run on the main thread; chunks arrive on the
// stream's thread.
class AudioRecorder final : public OsmetAudioCapture {
public:
    using ChunkConsumer = std::function<void(const std::vector<float> &chunk)>;

    static constexpr double sampleRate = 16000;
    static constexpr std::size_t sampleCap = 4'800'000;
    static constexpr float levelScale = 12;
    static constexpr double clockTolerance = 0.25;

    explicit AudioRecorder(AudioInput &input);
    ~AudioRecorder() override;

    // The named microphone, or the default one when the uid is absent or not
    // connected. Does nothing while recording. Throws AudioRecorderError.
    void start(const std::optional<QString> &deviceUID) override;
    std::vector<float> stop() override;
    // Ends the recording and hands over its samples while the stream stays
    // open until stop(), so that work waiting for the samples starts first.
    std::vector<float> takeSamples();

    float level() const;
    double capturedDuration() const override;
    std::optional<double> firstHostTime() const override;
    bool continuousClock() const override;

    // Runs on the stream's thread with the recorder locked: it must be quick
    // and must not call back into the recorder.
    ChunkConsumer chunkConsumer() const;
    void setChunkConsumer(ChunkConsumer consumer);
    LimitCallback limitCallback() const override;
    void setLimitCallback(LimitCallback callback) override;
    FirstBufferCallback firstBufferCallback() const override;
    void setFirstBufferCallback(FirstBufferCallback callback) override;

private:
    void openStream(const std::optional<QString> &deviceUID, const QUuid &captureID);
    void accept(const AudioInputChunk &chunk, const QUuid &captureID);
    void updateClock(const std::optional<double> &hostTime);

    AudioInput &m_input;
    AudioDevices m_devices;
    std::unique_ptr<AudioInputStream> m_stream; // main thread only

    mutable std::mutex m_lock;
    std::vector<float> m_samples;
    std::optional<QUuid> m_captureID;
    bool m_recording = false;
    float m_level = 0;
    ChunkConsumer m_chunkConsumer;
    LimitCallback m_limitCallback;
    bool m_limitReported = false;
    std::optional<double> m_firstHostTime;
    bool m_continuousClock = true;
    FirstBufferCallback m_firstBufferCallback;
};

} // namespace vrell
