/*
 * Gives each failure a kind for code and a message for the user; the private constructor leaves
 * the named functions as the way to make one.
 */
#pragma once

#include "UserFacingError.h"

namespace vrell {

// The multilingual engine's own failures.
class WhisperPreparationError : public UserFacingError {
public:
    // During prepare() the other kinds are rewrapped as PreparationFailed, so its callers don't
    // see IncompleteCache or UnsupportedLanguage as the kind.
    enum class Kind { PreparationFailed, UnsupportedLanguage, IncompleteCache, InvalidAudio };

    static WhisperPreparationError preparationFailed(const QString &detail);
    static WhisperPreparationError unsupportedLanguage();
    static WhisperPreparationError incompleteCache();
    static WhisperPreparationError invalidAudio();

    Kind kind() const { return m_kind; }

private:
    WhisperPreparationError(Kind kind, const QString &message);
    Kind m_kind;
};

} // namespace vrell
