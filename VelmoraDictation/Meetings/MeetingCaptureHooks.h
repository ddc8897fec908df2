#pragma once

#include "UserFacingError.h"

#include <functional>

namespace vrell {

// Why the meeting cannot give up its microphone for a dictation right now.
class MeetingCoordinatorError : public UserFacingError {
public:
    static MeetingCoordinatorError unavailable(const QString &text) { return MeetingCoordinatorError(text); }

private:
    using UserFacingError::UserFacingError;
};

// What the account's meeting coordinator installs on the dictation controller
// so that a dictation can borrow the microphone while meeting notes record.
// Each hook holds the coordinator weakly and answers as if idle once it is
// gone. The hooks are plain synchronous calls and must not call back into
// dictation operations that change the session.
struct MeetingCaptureHooks {
    // A meeting is being prepared, recorded or finished.
    std::function<bool()> meetingIsActive = [] { return false; };
    // The meeting speech models are being prepared.
    std::function<bool()> meetingIsPreparingModels = [] { return false; };
    // Just before dictation starts its recorder: pause the meeting microphone,
    // or throw (MeetingCoordinatorError or the session's own error) to refuse.
    std::function<void()> onDictationCaptureBegan;
    // Once the dictation recording ended: take the microphone back. Never throws.
    std::function<void()> onDictationCaptureEnded;
};

} // namespace vrell
