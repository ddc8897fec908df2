/*
 * Talks to the account service over HTTP and turns each reply into a typed result or an
 * AuthFailure with a text for the user. Each operation describes a Call and hands it to request(),
 * which adds the headers, bounds time and size and maps errors through failure(). Browser sign-in
 * takes two steps: startBrowserSignIn() obtains an attempt, and exchangeBrowserSignIn() answers
 * with nothing until that attempt is complete. The token it yields then serves me() and signOut().
 * A rotated token is handed back to the caller, not kept here.
 */
#include "AuthAPIClient.h"

#include "TextUtilities.h"

#include <QJsonDocument>
#include <QTimer>
#include <exception>

namespace vrell {
namespace {

// request() compares a call's path with this one to tell whether a refusal means that the session
// has expired.
const QString mePath = QStringLiteral("/api/me");

// Coroutine bodies build their JSON and call arguments as named locals: GCC 12
// mishandles braced temporaries inside a coroutine frame.

std::optional<QJsonObject> jsonObject(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // An empty body, malformed JSON and a top-level array all end up as nothing.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// The account service's error code: "code" when it is a string, else
// "error" when that is; upper-cased.
QString errorCode(const QByteArray &body)
{
    const auto object = jsonObject(body);
    if (!object)
        return {};
    // A member of another type is passed over: {"code": 7, "error": "banned"} gives "BANNED".
    for (const QLatin1String member : {QLatin1String("code"), QLatin1String("error")}) {
        const QJsonValue value = object->value(member);
        if (value.isString())
            return value.toString().toUpper();
    }
    return {};
}

// Matches parts of the code, so "INVALID_CODE" also recognises a longer code that contains it. The
// needles must be upper case, as errorCode() returns its result that way.
bool containsAny(const QString &code, std::initializer_list<const char *> needles)
{
    for (const char *needle : needles) {
        if (code.contains(QLatin1String(needle)))
            return true;
    }
    return false;
}

bool hasWhitespace(const QString &text)
{
    for (const QChar c : text) {
        if (c.isSpace() || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

// The token later goes into an Authorization header, where whitespace would break up the value.
// Its length is counted in graphemes, not bytes.
bool isUsableToken(const std::optional<QString> &token)
{
    return token && !token->isEmpty() && Text::graphemeCount(*token) <= AuthAPIClient::maximumTokenLength
        && !hasWhitespace(*token);
}

} // namespace

AuthAPIClient::AuthAPIClient(const Clock &clock, AuthServiceSettings settings)
    : m_clock(clock)
    , m_settings(std::move(settings))
{
}

bool AuthAPIClient::isFromApiOrigin(const QUrl &url) const
{
    const QUrl &origin = m_settings.apiOrigin;
    // QUrl gives -1 for a port that is not spelled out, so an address with an explicit default
    // port does not match one without it.
    return url.scheme() == origin.scheme() && url.host() == origin.host() && url.port() == origin.port();
}

// The first match wins, so the order matters. A 401 carrying "INVALID_CODE" is reported as a wrong
// code, because the plain 401 test comes after the code tests; when validating a session, 401 and
// 403 mean expiry whatever the body says.
AuthFailure AuthAPIClient::failure(int status, const QByteArray &body, bool validating)
{
    const QString code = errorCode(body);
    if (validating && (status == 401 || status == 403))
        return AuthFailure::sessionExpired();
    if (status == 429)
        return AuthFailure(AuthTexts::tooManyAttempts());
    if (containsAny(code, {"TWO_FACTOR_COOKIE", "VERIFICATION_EXPIRED"}))
        return AuthFailure(AuthTexts::verificationExpired(), false, true);
    if (containsAny(code, {"EMAIL_NOT_VERIFIED"}))
        return AuthFailure(AuthTexts::emailNotVerified());
    if (containsAny(code, {"INVALID_TOTP", "INVALID_CODE", "INVALID_TOKEN"}))
        return AuthFailure(AuthTexts::invalidCode());
    if (containsAny(code, {"BANNED", "SUSPENDED"}))
        return AuthFailure(AuthTexts::accountUnavailable());
    if (status == 401 || containsAny(code, {"INVALID_EMAIL_OR_PASSWORD"}))
        return AuthFailure(AuthTexts::wrongPassword());
    if (status >= 500)
        return AuthFailure(AuthTexts::serviceUnavailable());
    if (status >= 300 && status <= 399)
        return AuthFailure(AuthTexts::redirected());
    return AuthFailure(AuthTexts::requestFailed());
}

std::optional<QString> AuthAPIClient::rotatedToken(const HttpResponse &reply)
{
    const QString value = QString::fromUtf8(reply.header("set-auth-token")).trimmed();
    // Trimming removes line breaks at the ends only, so one inside the value is refused here. A
    // missing header reads as empty and gives nothing.
    if (value.isEmpty() || value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')))
        return std::nullopt;
    return value;
}

QCoro::Task<HttpResponse> AuthAPIClient::request(Call call)
{
    HttpRequest http;
    http.url = m_settings.apiOrigin;
    http.url.setPath(call.path);
    // The body alone decides the method, so a call that must be a POST has to carry one even if it
    // is empty.
    http.method = call.body ? "POST" : "GET";
    http.timeout = inactivityTimeout;
    http.maxResponseBytes = maximumReplyBytes;
    http.headers = {{QByteArray("Accept"), QByteArray("application/json")},
                    {QByteArray("Cache-Control"), QByteArray("no-store")}};
    if (call.body) {
        http.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
        http.body = QJsonDocument(*call.body).toJson(QJsonDocument::Compact);
    }
    if (call.bearer)
        http.headers.append({QByteArray("Authorization"), "Bearer " + call.bearer->toUtf8()});
    // Checked before sending, since the request may carry the bearer token.
    if (!isFromApiOrigin(http.url))
        throw AuthFailure(AuthTexts::unexpectedResponse());

    // The whole transfer is bounded too, not only its pauses.
    CancellationToken transfer;
    // The caller's cancellation and the deadline both cancel the one token given to the transfer,
    // so either way the caller sees the connection failure.
    const auto forwarded = call.cancellation.onCancel([transfer] { transfer.cancel(); });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [transfer] { transfer.cancel(); });
    deadline.start(transferTimeout);

    HttpResponse reply;
    std::optional<HttpResponse> redirect;
    try {
        reply = co_await m_http.send(std::move(http), transfer);
    } catch (const HttpError &error) {
        if (error.kind() == HttpError::Kind::Redirect)
            redirect = HttpResponse{error.status(), {}, error.body()};
        else if (error.kind() == HttpError::Kind::TooLarge)
            throw AuthFailure(AuthTexts::unexpectedResponse());
        else
            throw AuthFailure(AuthTexts::connection());
    } catch (const CancelledError &) {
        throw AuthFailure(AuthTexts::connection());
    }
    // A refused redirect is a failure like any other status; its body may
    // carry a recognised code.
    if (redirect)
        throw failure(redirect->status, redirect->body, call.path == mePath);
    if (reply.status == 0)
        throw AuthFailure(AuthTexts::unexpectedResponse());
    if (!reply.isSuccess())
        throw failure(reply.status, reply.body, call.path == mePath);
    co_return reply;
}

QCoro::Task<AuthBrowserAttempt> AuthAPIClient::startBrowserSignIn(QString codeChallenge, CancellationToken token)
{
    QJsonObject start;
    start.insert(QLatin1String("appId"), QLatin1String("vrell-native"));
    start.insert(QLatin1String("mode"), QLatin1String("bearer"));
    start.insert(QLatin1String("codeChallenge"), codeChallenge);
    Call call{QString::fromLatin1("/api/app-auth/start"), start, std::nullopt, token};
    const HttpResponse reply = co_await request(std::move(call));
    const auto body = jsonObject(reply.body);
    const auto attempt = body ? AuthBrowserAttempt::fromJson(*body) : std::nullopt;
    if (!attempt)
        throw AuthFailure(AuthTexts::incompleteResponse());
    // The returned address is not used; the call is made for its checks of the attempt against the
    // current time and the allowed sign-in hosts.
    attempt->browserURL(AuthBrowserIntent::signIn, m_clock.now(), m_settings.signInHosts);
    co_return *attempt;
}

QCoro::Task<std::optional<AuthSession>> AuthAPIClient::exchangeBrowserSignIn(QString id, QString codeVerifier,
                                                                             CancellationToken token)
{
    // The id becomes part of the request path, so its form is checked before the path is built.
    if (!isAttemptIdentifier(id))
        throw AuthFailure(AuthTexts::newSignInRequest());
    QJsonObject exchange;
    exchange.insert(QLatin1String("codeVerifier"), codeVerifier);
    Call call{QString::fromLatin1("/api/app-auth/%1/exchange").arg(id), exchange, std::nullopt, token};
    const HttpResponse reply = co_await request(std::move(call));
    const auto body = jsonObject(reply.body);
    if (!body || !body->value(QLatin1String("status")).isString())
        throw AuthFailure(AuthTexts::incompleteResponse());

    // Optional members still have to be of their type when present.
    const auto optionalString = [&](const char *member) -> std::optional<std::optional<QString>> {
        // The outer optional tells whether the type is acceptable, the inner one whether there is
        // a value. A null token gives an empty inner value and passes; a token of 5 gives an empty
        // outer one and fails the check below.
        const QJsonValue value = body->value(QLatin1String(member));
        if (value.isUndefined() || value.isNull())
            return std::optional<QString>{};
        if (!value.isString())
            return std::nullopt;
        return std::optional<QString>{value.toString()};
    };
    const auto issued = optionalString("token");
    const auto expiresAt = optionalString("expiresAt");
    const QJsonValue userValue = body->value(QLatin1String("user"));
    std::optional<AuthUser> user;
    if (!userValue.isUndefined() && !userValue.isNull()) {
        user = AuthUser::fromJson(userValue);
        if (!user)
            throw AuthFailure(AuthTexts::incompleteResponse());
    }
    // Runs before the status is looked at, so even a pending reply fails when one of these members
    // has the wrong type.
    if (!issued || !expiresAt)
        throw AuthFailure(AuthTexts::incompleteResponse());

    const QString status = body->value(QLatin1String("status")).toString();
    if (status == QLatin1String("pending"))
        co_return std::nullopt;
    // A complete reply needs a usable token, a valid user and an expiry. The dereferences below
    // depend on this check.
    if (status != QLatin1String("complete") || !isUsableToken(*issued) || !user || !user->isValid() || !*expiresAt)
        throw AuthFailure(AuthTexts::invalidSignIn());
    const auto expiry = parseInternetDateTime(**expiresAt);
    // The expiry must parse and lie strictly in the future; one equal to the current time is
    // refused.
    if (!expiry || !(*expiry > m_clock.now()))
        throw AuthFailure(AuthTexts::invalidSignIn());
    co_return AuthSession{**issued, *user};
}

QCoro::Task<AuthIdentity> AuthAPIClient::me(QString token)
{
    Call call{mePath, std::nullopt, token, {}};
    const HttpResponse reply = co_await request(std::move(call));
    const auto body = jsonObject(reply.body);
    if (!body)
        throw AuthFailure(AuthTexts::incompleteResponse());
    const QJsonValue userValue = body->value(QLatin1String("user"));
    std::optional<AuthUser> user;
    if (!userValue.isUndefined() && !userValue.isNull()) {
        user = AuthUser::fromJson(userValue);
        // A user that is present but unreadable is an incomplete response, whereas a missing or
        // invalid one counts as an expired session below.
        if (!user)
            throw AuthFailure(AuthTexts::incompleteResponse());
    }
    if (!user || !user->isValid())
        throw AuthFailure::sessionExpired();
    co_return AuthIdentity{user, rotatedToken(reply)};
}

QCoro::Task<void> AuthAPIClient::signOut(QString token)
{
    // The empty object makes request() send a POST. The reply's content is ignored, but a failure
    // still throws.
    Call call{QString::fromLatin1("/api/auth/sign-out"), QJsonObject(), token, {}};
    co_await request(std::move(call));
}

} // namespace vrell
