#pragma once

#include "NarrationClock.h"
#include "OsmetNarrationSession.h"
#include "Transcription.h"

#include <QObject>
#include <QPointer>
#include <deque>
#include <qcoro/qcorotask.h>
#include <vector>

namespace vrell {

// One narration for the companion application: records stretches on the
// dictation recorder, cuts a chunk at every pause and at the end, transcribes
// the chunks one at a time and reports everything as event dictionaries with
// times on two clocks (seconds of narration and host seconds). It keeps
// captured audio within 300 s and the whole session within an 1800 s lease,
// and checks the microphone once a second while recording. Main thread only.
class OsmetNarration final : public QObject, public OsmetNarrationSession {
    Q_OBJECT

public:
    static constexpr double maximumDurationSeconds = 300;
    static constexpr double leaseSeconds = 1800;
    static constexpr double sampleRate = 16000;
    // Shorter chunks count on the timeline but are not transcribed.
    static constexpr double shortestTranscribedSeconds = 0.35;
    static constexpr double stallSeconds = 5;
    static constexpr double healthCheckSeconds = 1;
    // How far a segment may end past its chunk's audio.
    static constexpr double segmentEndTolerance = 1;

    // `clock` must outlive the session.
    OsmetNarration(OsmetNarrationSetup setup, NarrationClock &clock);
    ~OsmetNarration() override;

    QUuid id() const override { return m_setup.id; }
    void start() override;
    OsmetNarrationState state() const override { return m_state; }
    bool isActive() const override;
    // Throws "invalid_narration_state" unless recording.
    void pause() override;
    // Throws "invalid_narration_state" unless paused with time left,
    // "narration_authorization_required" (after cancelling), or the
    // recorder's error (after failing).
    void resume() override;
    void finish(const QString &reason) override;
    void cancel(const QString &reason) override;

    // The segments whose times fit the chunk's `duration`, trimmed, their end
    // clamped to the audio; blank or badly timed segments are left out.
    static QList<TranscriptionSegment> validatedSegments(const Transcription &transcription, double duration);

private:
    struct Chunk {
        std::vector<float> samples;
        double audioSeconds = 0;
        // Where the chunk starts on the narration timeline and on the host clock.
        double startSeconds = 0;
        double firstHostTime = 0;
        int index = 0;
    };

    void resumeStretch(bool first);
    void stopChunk(const QString &reason);
    void checkAudioHealth();
    void scheduleHealthCheck();
    void fail(const QString &code);
    void end(OsmetNarrationState final, const QString &key, const QString &value);
    void moveTo(OsmetNarrationState state);
    void emitEvent(const QString &name, QVariantMap payload = {});

    // Transcribes the next waiting chunk, or completes a finish once none is
    // left.
    void transcribeNext();
    void chunkTranscribed(const Chunk &chunk, const Transcription &transcription);
    static QCoro::Task<void> transcribe(QPointer<OsmetNarration> self, std::shared_ptr<Transcriber> transcriber,
                                        Chunk chunk);

    OsmetNarrationSetup m_setup;
    NarrationClock &m_clock;
    OsmetNarrationState m_state = OsmetNarrationState::Paused;
    double m_capturedDuration = 0;
    std::deque<Chunk> m_waitingChunks;
    bool m_transcribing = false;
    std::unique_ptr<NarrationTimer> m_deadline;
    std::unique_ptr<NarrationTimer> m_lease;
    std::unique_ptr<NarrationTimer> m_healthCheck;
    double m_lastAudioDuration = 0;
    double m_audioProgressAt = 0;
    int m_chunkIndex = 0;
    int m_segmentIndex = 0;
    double m_resumedAt = 0;
};

} // namespace vrell
