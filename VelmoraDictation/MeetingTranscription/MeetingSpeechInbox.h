#pragma once

#include "MeetingPipelineConfiguration.h"
#include "Meetings/MeetingPCMChunk.h"
#include "NewestValueChannel.h"

#include <QString>
#include <QUuid>
#include <array>
#include <deque>
#include <mutex>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace vrell {

// A stretch of one track that transcription skipped while it lagged behind:
// the recording has it, the live transcript does not.
struct MeetingSkippedAudio {
    MeetingTrack track = MeetingTrack::you;
    // Seconds on the meeting's capture timeline.
    double start = 0;
    double end = 0;

    friend bool operator==(const MeetingSkippedAudio &, const MeetingSkippedAudio &) = default;
};

// The meeting pipeline's intake: one small bounded queue per track, filled
// from the capture threads under one lock, refusing audio it cannot use or
// has no room for. A track whose queue is full skips its audio until the
// queue has been worked off, so the skipped audio forms long stretches rather
// than scattered chunks; the stretches are kept for transcribing from the
// recording later, and the first one of the meeting raises its warning (the
// later ones say nothing new). Every admission and refusal wakes the
// pipeline's pump through a signal stream that keeps at most one undelivered
// signal.
class MeetingSpeechInbox {
public:
    static constexpr double sampleRate = 16000;

    MeetingSpeechInbox(QUuid sessionID, const MeetingPipelineConfiguration &configuration);

    // Any thread; the admission verdict.
    bool append(const MeetingPCMChunk &chunk);
    // The next chunk in round-robin order between the tracks.
    std::optional<MeetingPCMChunk> pop();
    bool isEmpty() const;
    // Stops intake, drops everything waiting and the unreported warning, and
    // ends the signal stream.
    void cancel();
    void closeIntake();
    std::optional<QString> takeIssue();
    // The stretches skipped so far, in the order they began; later calls
    // give only newer ones.
    std::vector<MeetingSkippedAudio> takeSkipped();

    void signal() const;
    void finishSignals() const;
    // Gives false once the stream has ended.
    QCoro::Task<bool> nextSignal() const;

    // The per-track limits the configuration gives.
    long long sampleBudget() const;
    qsizetype chunkLimit() const;

    static QString invalidAudioIssue();
    static QString backlogIssue();

private:
    static std::size_t slot(MeetingTrack track) { return track == MeetingTrack::you ? 0 : 1; }
    bool isInvalid(const MeetingPCMChunk &chunk) const;
    bool refuse(const QString &issue);
    void skip(const MeetingPCMChunk &chunk);

    NewestValueChannel<bool> m_signals;
    mutable std::mutex m_lock;
    QUuid m_sessionID;
    MeetingPipelineConfiguration m_configuration;
    std::array<std::deque<MeetingPCMChunk>, 2> m_queues;
    std::array<long long, 2> m_sampleCounts{0, 0};
    std::array<std::optional<double>, 2> m_lastAcceptedEnd;
    std::array<bool, 2> m_skipping{false, false};
    // The skip warning has been taken: the meeting was told once.
    bool m_skipToldOnce = false;
    std::vector<MeetingSkippedAudio> m_skipped;
    MeetingTrack m_nextTrack = MeetingTrack::you;
    bool m_accepting = true;
    std::optional<QString> m_issue;
};

} // namespace vrell
