/*
 * Builds the engine errors with their complete user-facing sentences, so throwing code only picks
 * a case.
 */
#include "SpeechEngineError.h"

namespace vrell {

SpeechEngineError SpeechEngineError::modelUnloadable()
{
    return SpeechEngineError(QStringLiteral("The voice model file is damaged or incomplete. Prepare the model again."));
}

SpeechEngineError SpeechEngineError::recognitionFailed()
{
    return SpeechEngineError(QStringLiteral("The voice model couldn't transcribe the recording."));
}

// `reason` lands in the sentence unchanged, so it must already be fit to show.
SpeechEngineError SpeechEngineError::unreadableAudioFile(const QString &reason)
{
    return SpeechEngineError(QStringLiteral("The audio file couldn't be read: %1").arg(reason));
}

} // namespace vrell
