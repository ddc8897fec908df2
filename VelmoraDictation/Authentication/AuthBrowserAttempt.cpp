/*
 * Reads a sign-in attempt from JSON and turns it into the page to open in the browser. Parsing
 * settles only that the members exist with the right JSON types; their values are judged later,
 * when browserURL is called with the current time and the allowed hosts. A failed check there
 * throws the same fixed text, so the user isn't told which one it was.
 */
#include "AuthBrowserAttempt.h"

#include "AuthFailure.h"
#include "AuthUser.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

namespace vrell {

// Compares code units with ASCII ranges, so letters and digits of other scripts are refused, which
// QChar::isLetterOrNumber would accept.
bool isAttemptIdentifier(const QString &id)
{
    if (id.size() != 43)
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_'
            || u == '-';
        if (!allowed)
            return false;
    }
    return true;
}

namespace {

// Qt drops an empty user part ("https://@host"), so the written authority
// is looked at too.
bool carriesUserInfo(const QUrl &url, const QString &written)
{
    const QString afterScheme = written.section(QLatin1String("//"), 1);
    const QString authority = afterScheme.left(afterScheme.indexOf(QRegularExpression(QStringLiteral("[/?#]"))));
    return !url.userInfo().isEmpty() || authority.contains(QLatin1Char('@'));
}

} // namespace

std::optional<AuthBrowserAttempt> AuthBrowserAttempt::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue expiresAt = object.value(QLatin1String("expiresAt"));
    const QJsonValue interval = object.value(QLatin1String("pollIntervalMs"));
    const QJsonValue url = object.value(QLatin1String("signInUrl"));
    // Any JSON number passes as the interval, even a negative one; AuthStore clamps it before use.
    if (!id.isString() || !expiresAt.isString() || !interval.isDouble() || !url.isString())
        return std::nullopt;
    return AuthBrowserAttempt{id.toString(), expiresAt.toString(), interval.toDouble(), url.toString()};
}

QUrl AuthBrowserAttempt::browserURL(AuthBrowserIntent intent, const QDateTime &now,
                                    const QStringList &allowedHosts) const
{
    const auto refuse = [] { return AuthFailure(AuthTexts::secureSignInFailed()); };
    if (!isAttemptIdentifier(id))
        throw refuse();
    const auto expiry = parseInternetDateTime(expiresAt);
    // An attempt that expires exactly at `now` is already refused.
    if (!expiry || !(*expiry > now))
        throw refuse();
    const QUrl page(signInUrl, QUrl::StrictMode);
    if (!page.isValid())
        throw refuse();
    if (page.scheme() != QLatin1String("https"))
        throw refuse();
    if (carriesUserInfo(page, signInUrl))
        throw refuse();
    if (page.port() != -1 && page.port() != 443)
        throw refuse();
    // An exact match on the encoded host: a subdomain of an allowed host is refused unless it is
    // listed itself.
    if (!allowedHosts.contains(page.host(QUrl::FullyEncoded)))
        throw refuse();
    if (page.path(QUrl::FullyEncoded) != QLatin1String("/app-sign-in"))
        throw refuse();
    if (page.hasFragment())
        throw refuse();
    if (!page.hasQuery())
        throw refuse();
    // Exactly one query item may be present, and it must repeat this attempt's id, so the page
    // can't belong to another attempt.
    const auto items = QUrlQuery(page).queryItems(QUrl::FullyDecoded);
    if (items.size() != 1 || items[0].first != QLatin1String("attempt") || items[0].second != id)
        throw refuse();

    if (intent == AuthBrowserIntent::signIn)
        return page;
    QUrlQuery query(page);
    // A sign-up page thus ends in "?attempt=<id>&intent=signup"; plain sign-in has returned above
    // with its URL unchanged.
    query.addQueryItem(QStringLiteral("intent"),
                       intent == AuthBrowserIntent::signUp ? QStringLiteral("signup") : QStringLiteral("reset"));
    QUrl result = page;
    result.setQuery(query);
    if (!result.isValid())
        throw AuthFailure(AuthTexts::signInPageFailed());
    return result;
}

} // namespace vrell
