/*
 * Pairs each failure to start the microphone with a message for the user and a numeric code.
 * Factories cover the known cases, and the public constructor lets a caller pass on another status
 * with its own text.
 */
#pragma once

#include "UserFacingError.h"

namespace vrell {

// A failure to start the microphone, in the "VelmoraDictation.Audio" domain.
class AudioRecorderError : public UserFacingError {
public:
    static constexpr auto domain = "VelmoraDictation.Audio";
    static constexpr int noInputCode = 1;
    static constexpr int conversionCode = 2;

    AudioRecorderError(int code, const QString &message)
        : UserFacingError(message)
        , m_code(code)
    {
    }

    static AudioRecorderError noInput() { return {noInputCode, QStringLiteral("No audio input available")}; }
    static AudioRecorderError conversionUnavailable()
    {
        return {conversionCode, QStringLiteral("Audio format conversion unavailable")};
    }
    // The code is the status handed in, not one of the constants above.
    static AudioRecorderError selectionFailed(int status)
    {
        return {status, QStringLiteral("Couldn’t select that microphone. Try System Default.")};
    }

    int code() const { return m_code; }

private:
    int m_code;
};

} // namespace vrell
