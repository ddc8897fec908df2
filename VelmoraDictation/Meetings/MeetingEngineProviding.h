#pragma once

#include "CancellationToken.h"
#include "MeetingSegment.h"
#include "MeetingSessionDriving.h"

#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace vrell {

// What a meeting session reports back, each on the main thread.
struct MeetingSessionCallbacks {
    // Asked before each result is delivered; false drops the result.
    std::function<bool()> isCurrent;
    // The whole current segment list after every change.
    std::function<void(const std::vector<MeetingSegment> &)> onSegments;
    // Microphone level, then system-audio level, each 0 to 1.
    std::function<void(float, float)> onLevels;
    // A warning to show.
    std::function<void(const QString &)> onIssue;
    // A warning to show that leaves the meeting running: transcription fell
    // behind and skipped audio it catches up on when the meeting ends. When
    // unset, such a warning goes to onIssue.
    std::function<void(const QString &)> onNotice;
};

// The meeting engine as the coordinator holds it: prepares the meeting speech
// model and builds one session per meeting. Main thread only.
class MeetingEngineProviding {
public:
    virtual ~MeetingEngineProviding() = default;

    // The speech model is prepared and a session can be made.
    virtual bool isReady() const = 0;
    // Makes the speech model (and speaker separation when asked) ready;
    // `progress` gets a fraction from any thread. Throws a cancellation (also
    // once `token` is cancelled), or MeetingCoordinatorError::unavailable when
    // optional parts are missing.
    virtual QCoro::Task<void> prepare(bool diarization, std::function<void(double)> progress,
                                      CancellationToken token) = 0;
    // Builds, without starting it, the session of one meeting whose audio
    // files go to `directory`. `deviceUID` absent: the default input. Throws
    // when the folder or its audio files cannot be prepared.
    virtual std::unique_ptr<MeetingSessionDriving> makeSession(const QUuid &id, const QString &accountID,
                                                               const QString &directory, bool microphoneOnly,
                                                               const std::optional<QString> &deviceUID,
                                                               bool diarization, MeetingSessionCallbacks callbacks) = 0;
};

} // namespace vrell
