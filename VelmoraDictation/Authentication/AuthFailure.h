/*
 * Holds the texts that account sign-in shows and the exception that carries them. Code that
 * detects a problem throws an AuthFailure built from one of the texts, and AuthStore later
 * displays it. The flags travel beside the text because AuthStore decides by them, not by
 * comparing messages, whether to drop the saved session.
 */
#pragma once

#include "UserFacingError.h"

#include <QString>

namespace vrell {

// The fixed texts of account sign-in, shown to the user as they stand.
namespace AuthTexts {
inline QString connection()
{
    return QStringLiteral("Could not connect to Velmora. Check your internet connection and try again.");
}
inline QString unexpectedResponse()
{
    return QStringLiteral("Velmora returned an unexpected response. Please try again.");
}
inline QString incompleteResponse()
{
    return QStringLiteral("Velmora returned an incomplete login response. Please try again.");
}
inline QString newSignInRequest()
{
    return QStringLiteral("Start a new sign-in request.");
}
inline QString invalidSignIn()
{
    return QStringLiteral("Velmora did not return a valid sign-in. Please try again.");
}
// Throw this through AuthFailure::sessionExpired(): built from the text alone, the failure lacks
// the invalid-session flag and AuthStore would keep the saved token.
inline QString sessionExpired()
{
    return QStringLiteral("Your Velmora session expired or is no longer available. Please sign in again.");
}
inline QString tooManyAttempts()
{
    return QStringLiteral("Too many attempts. Please wait a few minutes and try again.");
}
inline QString verificationExpired()
{
    return QStringLiteral("Your verification step expired. Please sign in again.");
}
inline QString emailNotVerified()
{
    return QStringLiteral("Verify your email using the link from Velmora, then sign in again.");
}
inline QString invalidCode()
{
    return QStringLiteral("That verification code is not valid. Enter the current code from your authenticator.");
}
inline QString accountUnavailable()
{
    return QStringLiteral("This Velmora account is unavailable. Contact Velmora support.");
}
inline QString wrongPassword()
{
    return QStringLiteral("The email or password is incorrect. Try again or reset your password.");
}
inline QString serviceUnavailable()
{
    return QStringLiteral("Velmora is temporarily unavailable. Please try again shortly.");
}
inline QString redirected()
{
    return QStringLiteral("Velmora redirected the login unexpectedly. Please try again later.");
}
inline QString requestFailed()
{
    return QStringLiteral("Velmora could not complete this request. Please try again or contact Velmora support.");
}
// Used for an attempt whose id, expiry or URL browserURL refuses.
inline QString secureSignInFailed()
{
    return QStringLiteral("Could not start secure sign-in. Please try again.");
}
// Used when the checked page stops being a valid URL after the intent is added.
inline QString signInPageFailed()
{
    return QStringLiteral("Could not open Velmora sign-in.");
}
inline QString keychainFailed()
{
    return QStringLiteral("Velmora Vrell could not access your login in Keychain. Unlock your Mac and try again.");
}
// Shown when the OpenBrowser callback returns false.
inline QString browserFailed()
{
    return QStringLiteral("Your browser could not be opened. Please try again.");
}
// Shown when polling reaches its deadline; an abandoned sign-in ends without it.
inline QString timedOut()
{
    return QStringLiteral("Sign-in timed out. Please try again.");
}
// Replaces the actual error when a re-check fails and the 24-hour grace is already over.
inline QString reconnect()
{
    return QStringLiteral("Reconnect to Velmora to verify your session before dictating again.");
}
// Shown only if the local part of signing out left no message of its own, since a keychain error
// matters more.
inline QString revokeFailed()
{
    return QStringLiteral("Signed out on this Mac. Velmora could not revoke the online session; you can end it from "
                          "your account settings.");
}
} // namespace AuthTexts

// The one error of account sign-in: a fixed text for the user, and whether
// the session is no longer accepted or a verification step expired.
class AuthFailure : public UserFacingError {
public:
    // Both flags default to false, so a plain failure leaves the saved session in place.
    explicit AuthFailure(const QString &message, bool invalidSession = false, bool expiredChallenge = false)
        : UserFacingError(message)
        , m_invalidSession(invalidSession)
        , m_expiredChallenge(expiredChallenge)
    {
    }

    // The factory sets the flag together with the text, so the two can't drift apart.
    static AuthFailure sessionExpired() { return AuthFailure(AuthTexts::sessionExpired(), true); }

    // When true, AuthStore removes the stored token and records an explicit sign-out; when false,
    // the user may retry with the saved session.
    bool invalidSession() const { return m_invalidSession; }
    bool expiredChallenge() const { return m_expiredChallenge; }

private:
    bool m_invalidSession;
    bool m_expiredChallenge;
};

} // namespace vrell
