/*
 * Builds the multilingual engine's errors, pairing each kind with its fixed message so that
 * callers choose a failure and not its wording.
 */
#include "WhisperPreparationError.h"

namespace vrell {

// Must stay non-explicit, because the functions below return braced lists that convert through it.
WhisperPreparationError::WhisperPreparationError(Kind kind, const QString &message)
    : UserFacingError(message)
    , m_kind(kind)
{
}

WhisperPreparationError WhisperPreparationError::preparationFailed(const QString &detail)
{
    // The fixed text ends with a space because `detail` follows directly. WhisperTranscriber
    // passes the caught error's what() here, so the specific cause comes after the general advice.
    return {Kind::PreparationFailed,
            QStringLiteral("The multilingual voice model couldn't be prepared. Check your internet connection and "
                           "available disk space, then try again. ")
                + detail};
}

WhisperPreparationError WhisperPreparationError::unsupportedLanguage()
{
    return {Kind::UnsupportedLanguage, QStringLiteral("Choose a supported spoken language in Settings.")};
}

WhisperPreparationError WhisperPreparationError::incompleteCache()
{
    return {Kind::IncompleteCache,
            QStringLiteral("Some multilingual voice model files are missing. Try preparing the model again.")};
}

WhisperPreparationError WhisperPreparationError::invalidAudio()
{
    return {Kind::InvalidAudio, QStringLiteral("The recording contains invalid audio samples. Try recording again.")};
}

} // namespace vrell
