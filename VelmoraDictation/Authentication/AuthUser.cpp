/*
 * Converts account records between JSON and AuthUser, and turns RFC 3339 text into UTC date-times.
 * Decoding is all or nothing: a field of the wrong type gives nullopt, not a partly filled user.
 */
#include "AuthUser.h"

#include <QRegularExpression>

namespace vrell {

std::optional<AuthUser> AuthUser::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue name = object.value(QLatin1String("name"));
    const QJsonValue email = object.value(QLatin1String("email"));
    const QJsonValue verified = object.value(QLatin1String("emailVerified"));
    if (!id.isString() || !name.isString() || !email.isString())
        return std::nullopt;
    AuthUser user{id.toString(), name.toString(), email.toString(), std::nullopt};
    // A missing or null flag stays nullopt, which isValid() accepts, while a string such as "true"
    // rejects the whole record.
    if (verified.isBool())
        user.emailVerified = verified.toBool();
    else if (!verified.isUndefined() && !verified.isNull())
        return std::nullopt;
    return user;
}

QJsonObject AuthUser::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("email"), email}};
    if (emailVerified)
        object.insert(QStringLiteral("emailVerified"), *emailVerified);
    return object;
}

std::optional<QDateTime> parseInternetDateTime(const QString &text)
{
    // RFC 3339: a full date, "T", a full time with optional fraction, and a
    // zone; a date alone is not a date-time.
    static const QRegularExpression shape(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}[Tt]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$)"));
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    // The pattern admits a lower-case "t" or "z", hence the upper-casing. It checks digits, not
    // ranges, so month 13 gets this far and is refused by isValid().
    const QDateTime parsed = QDateTime::fromString(text.toUpper(), Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toUTC();
}

} // namespace vrell
