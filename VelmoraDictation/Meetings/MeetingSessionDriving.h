#pragma once

#include "MeetingSessionResult.h"

#include <QUuid>
#include <qcoro/qcorotask.h>

namespace vrell {

// One meeting's capture and transcription as the coordinator drives it, on
// the main thread: start once, pause and resume around dictations, then
// finish, or revoke and cancel.
class MeetingSessionDriving {
public:
    virtual ~MeetingSessionDriving() = default;

    // The meeting id the session was made with.
    virtual QUuid id() const = 0;
    // Starts the microphone, then (unless microphone-only) the system audio.
    // Throws a cancellation when the session was cancelled or is no longer
    // current, or the capture's error; after a throw the session has
    // cancelled itself.
    virtual QCoro::Task<void> start() = 0;
    // Gives the microphone up while dictation records; the system audio goes
    // on and the microphone level reads 0.
    virtual void pauseForDictation() = 0;
    // Takes the microphone back after a pause; the pause stays when it throws.
    virtual void resumeAfterDictation() = 0;
    // Stops capture, finishes the audio files and transcription, separates
    // speakers when asked. Throws a cancellation when cancelled or no longer current.
    virtual QCoro::Task<MeetingSessionResult> finish() = 0;
    // Once it returns no audio is accepted and the session counts as cancelled.
    virtual void revokeCapture() = 0;
    // Abandons the meeting; later callers wait for the same cancellation.
    virtual QCoro::Task<void> cancel() = 0;
};

} // namespace vrell
