/*
 * Pairs error kinds with the text the user reads, and picks the model id for a recognition mode.
 * The error constructors are private, so these factories, with hostUnavailable in the header, keep
 * kind and message matched. Callers can branch on kind() and leave the wording to this code.
 */
#include "QuorinSpeech.h"

namespace vrell {

QuorinSpeechError QuorinSpeechError::unavailable()
{
    return {Kind::Unavailable,
            QStringLiteral("Shared speech is not ready. Use Vrell's model in Recognition settings, or open quorinDesk "
                           "to check its voice model.")};
}

QuorinSpeechError QuorinSpeechError::access()
{
    return {Kind::Access, QStringLiteral("Export a connection with Vrell speech access from quorinDesk.")};
}

QuorinSpeechError QuorinSpeechError::changed()
{
    return {Kind::Changed, QStringLiteral("Your account or local connection changed. Connect Vrell again.")};
}

QuorinSpeechError QuorinSpeechError::response()
{
    return {Kind::Response, QStringLiteral("The local speech host couldn't finish this recording. Try again.")};
}

QuorinSpeechError QuorinSpeechError::audio()
{
    return {Kind::Audio, QStringLiteral("The recording is too long or contains invalid audio.")};
}

QuorinComputeConnectionError QuorinComputeConnectionError::notAConnection()
{
    return {Kind::NotAConnection, QStringLiteral("Choose a speech connection file exported for Vrell in quorinDesk.")};
}

QuorinComputeConnectionError QuorinComputeConnectionError::notPrivate()
{
    return {Kind::NotPrivate,
            QStringLiteral("The quorinDesk connection file must be a private file owned by you. Export a new "
                           "connection from quorinDesk.")};
}

QuorinComputeConnectionError QuorinComputeConnectionError::notLoopback()
{
    return {Kind::NotLoopback, QStringLiteral("Vrell connects to quorinDesk only on this Mac.")};
}

QString QuorinSpeechClient::modelID(RecognitionMode mode)
{
    // Whatever is not Fast gets the second entry, so a mode added later would also fall to the
    // multilingual model. The order of modelIDs matters here.
    return mode == RecognitionMode::Fast ? modelIDs[0] : modelIDs[1];
}

} // namespace vrell
