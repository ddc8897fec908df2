#pragma once

#include "UserFacingError.h"

namespace vrell {

// A failure of an engine library or of reading audio, with a message fit to
// show the user.
class SpeechEngineError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;

    static SpeechEngineError modelUnloadable();
    static SpeechEngineError recognitionFailed();
    static SpeechEngineError unreadableAudioFile(const QString &reason);
};

} // namespace vrell
