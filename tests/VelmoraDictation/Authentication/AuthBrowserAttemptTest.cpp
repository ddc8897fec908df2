/*
 * Checks which sign-in attempts may be turned into a browser URL, and that PKCE pairs have the
 * right form. An attempt made of an id, an ISO expiry, a poll interval and a URL goes through
 * browserURL with a fixed time and the build's host list, so neither network nor real time plays a
 * part. A refusal arrives as a thrown AuthFailure, which failureOf turns into an optional text for
 * the table to compare. The later tests cover the query item added for the intent, and the
 * verifier and challenge on their own.
 */
#include "Authentication/AuthBrowserAttempt.h"
#include "AuthTestSupport.h"
#include "Authentication/AuthFailure.h"
#include "Authentication/AuthPKCE.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace vrell;
using namespace vrell::testing;

namespace {

// A whole second in UTC, so the ISO text written by attemptWith loses nothing and the one-second
// expiry cases are exact.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
const QStringList hosts = AuthServiceSettings::fromBuild().signInHosts;
// Must stay below hosts: objects at namespace scope in one file are initialised in order of
// definition, and first() needs a list that is not empty.
const QString host = hosts.first();

AuthBrowserAttempt attemptWith(const QString &url, const QString &id = attemptID,
                               const QDateTime &expiry = now.addSecs(600))
{
    return AuthBrowserAttempt{id, expiry.toString(Qt::ISODate), 2000, url};
}

// An empty result means browserURL returned. An exception other than AuthFailure passes through
// and fails the test.
std::optional<QString> failureOf(const AuthBrowserAttempt &attempt,
                                 AuthBrowserIntent intent = AuthBrowserIntent::signIn)
{
    try {
        attempt.browserURL(intent, now, hosts);
    } catch (const AuthFailure &failure) {
        return failure.message();
    }
    return std::nullopt;
}

} // namespace

TEST(AuthBrowserAttempt, SignInPageChecks)
{
    const QString page = signInPage();
    struct Case {
        const char *what;
        AuthBrowserAttempt attempt;
        bool passes;
    };
    // Port 443 passes because it is the https default. The attempt of 43 z's has the right length
    // but is not the one the page was asked for. The two bad ids start from the 43 characters of
    // attemptID: one grows to 44, the other keeps 43 and ends in a dot. The expiry must lie
    // strictly after now, so one second later passes and now itself does not.
    const QList<Case> cases{
        {"plain", attemptWith(page), true},
        {"other allowed host", attemptWith("https://" + hosts.last() + "/app-sign-in?attempt=" + attemptID), true},
        {"explicit 443", attemptWith("https://" + host + ":443/app-sign-in?attempt=" + attemptID), true},
        {"port 8443", attemptWith("https://" + host + ":8443/app-sign-in?attempt=" + attemptID), false},
        {"http", attemptWith("http://" + host + "/app-sign-in?attempt=" + attemptID), false},
        {"user", attemptWith("https://me@" + host + "/app-sign-in?attempt=" + attemptID), false},
        {"password", attemptWith("https://:pw@" + host + "/app-sign-in?attempt=" + attemptID), false},
        {"empty user part", attemptWith("https://@" + host + "/app-sign-in?attempt=" + attemptID), false},
        {"foreign host", attemptWith("https://evil.example/app-sign-in?attempt=" + attemptID), false},
        {"host suffix", attemptWith("https://" + host + ".evil.example/app-sign-in?attempt=" + attemptID), false},
        {"trailing slash", attemptWith("https://" + host + "/app-sign-in/?attempt=" + attemptID), false},
        {"fragment", attemptWith(page + "#x"), false},
        {"second item", attemptWith(page + "&intent=signup"), false},
        {"repeated item", attemptWith(page + "&attempt=" + attemptID), false},
        {"no query", attemptWith("https://" + host + "/app-sign-in"), false},
        {"other attempt", attemptWith(signInPage(QString(43, 'z'))), false},
        {"id of 44", attemptWith(page, attemptID + "x"), false},
        {"id with a dot", attemptWith(page, attemptID.left(42) + "."), false},
        {"expires one second after now", attemptWith(page, attemptID, now.addSecs(1)), true},
        {"expires at now", attemptWith(page, attemptID, now), false},
        {"not a url", attemptWith("https://exa mple/"), false},
    };
    for (const Case &c : cases) {
        const auto failure = failureOf(c.attempt);
        // Refusals share one text, so the label after << is what tells a failing row from its
        // neighbours.
        if (c.passes)
            EXPECT_EQ(failure, std::nullopt) << c.what;
        else
            EXPECT_EQ(failure, AuthTexts::secureSignInFailed()) << c.what;
    }

    AuthBrowserAttempt fractional = attemptWith(page);
    fractional.expiresAt = now.addSecs(5).toString(Qt::ISODateWithMs);
    EXPECT_EQ(failureOf(fractional), std::nullopt);
    // now is 2027-01-15 08:00 UTC, so this writes the bare date 2027-01-16. Its midnight is still
    // ahead, which means the refusal comes from the missing time and not from expiry.
    fractional.expiresAt = now.addDays(1).date().toString(Qt::ISODate);
    EXPECT_EQ(failureOf(fractional), AuthTexts::secureSignInFailed());
}

TEST(AuthBrowserAttempt, IntentAddsItsQueryItemAfterTheAttempt)
{
    const AuthBrowserAttempt attempt = attemptWith(signInPage());
    EXPECT_EQ(attempt.browserURL(AuthBrowserIntent::signIn, now, hosts), QUrl(signInPage()));
    // The item is appended after the page has been checked: a page that already carries
    // intent=signup is refused in the table above.
    EXPECT_EQ(attempt.browserURL(AuthBrowserIntent::signUp, now, hosts).query(),
              "attempt=" + attemptID + "&intent=signup");
    EXPECT_EQ(attempt.browserURL(AuthBrowserIntent::reset, now, hosts).query(),
              "attempt=" + attemptID + "&intent=reset");
}

TEST(AuthPKCE, MatchesTheRfc7636Example)
{
    const AuthPKCE rfc(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"));
    EXPECT_EQ(rfc.challenge(), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(AuthPKCE, FreshPairsAreRandomHexWithUrlSafeChallenges)
{
    const AuthPKCE first;
    const AuthPKCE second;
    EXPECT_NE(first.verifier(), second.verifier());
    // 64 hex digits stand for 32 bytes. The challenge is 43 characters because a 32-byte SHA-256
    // digest in base64url takes that many without padding.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(first.verifier()).hasMatch());
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{43}$").match(first.challenge()).hasMatch());
    EXPECT_EQ(first.challenge(), first.challenge());
}
