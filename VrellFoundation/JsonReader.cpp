/*
 * Parses JSON with Qt and hands out typed members, turning each mismatch into a JsonDecodeError. A
 * plain getter fetches its value through required(), checks the type and reports through fail().
 * An optional getter asks present() first and then calls the plain one, so a member of the wrong
 * type still throws instead of counting as missing. Nested readers carry a longer path than their
 * parent, so a deep error reads like "$.items[2].name: expected a string".
 */
#include "JsonReader.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>
#include <limits>

namespace vrell {

JsonDecodeError::JsonDecodeError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

namespace {

QJsonDocument parseDocument(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodeError(
            QStringLiteral("invalid JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
    return document;
}

} // namespace

JsonReader::JsonReader(QJsonObject object, QString path)
    : m_object(std::move(object))
    , m_path(std::move(path))
{
}

JsonReader JsonReader::parseObject(const QByteArray &bytes)
{
    const QJsonDocument document = parseDocument(bytes);
    if (!document.isObject())
        throw JsonDecodeError(QStringLiteral("$: expected an object"));
    return JsonReader(document.object());
}

// Checks only the outermost value; the elements are returned as they are, whatever their types.
QJsonArray JsonReader::parseArray(const QByteArray &bytes)
{
    const QJsonDocument document = parseDocument(bytes);
    if (!document.isArray())
        throw JsonDecodeError(QStringLiteral("$: expected an array"));
    return document.array();
}

QString JsonReader::string(const QString &key) const
{
    const QJsonValue value = required(key);
    if (!value.isString())
        fail(key, "a string");
    return value.toString();
}

double JsonReader::number(const QString &key) const
{
    const QJsonValue value = required(key);
    // Qt reports integers as doubles too, so this accepts both 3 and 3.5.
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        fail(key, "a finite number");
    return value.toDouble();
}

float JsonReader::singlePrecision(const QString &key) const
{
    const double value = number(key);
    // Must come before the cast, because converting a double outside float's range is undefined.
    // 1e39 is refused, while 0.1 passes and is rounded to the nearest float.
    if (std::fabs(value) > double(std::numeric_limits<float>::max()))
        fail(key, "a number within the range of a 32-bit float");
    return float(value);
}

qint64 JsonReader::integer(const QString &key) const
{
    const double value = number(key);
    // Up to 2^53 a double holds each integer exactly. 3.0 passes as 3, while 3.5 and 1e16 are
    // refused.
    if (value != std::trunc(value) || std::fabs(value) > 9007199254740992.0)
        fail(key, "an integer");
    // Reads the member again to get the integer as Qt stores it. The fallback argument is
    // evaluated on each call, so the range check above also keeps its cast defined.
    return m_object.value(key).toInteger(qint64(value));
}

bool JsonReader::boolean(const QString &key) const
{
    const QJsonValue value = required(key);
    if (!value.isBool())
        fail(key, "a Boolean");
    return value.toBool();
}

QJsonArray JsonReader::array(const QString &key) const
{
    const QJsonValue value = required(key);
    if (!value.isArray())
        fail(key, "an array");
    return value.toArray();
}

JsonReader JsonReader::object(const QString &key) const
{
    const QJsonValue value = required(key);
    if (!value.isObject())
        fail(key, "an object");
    // The child's path starts from this reader's, for example "$.user" for the member "user" of
    // the top-level object.
    return JsonReader(value.toObject(), memberPath(key));
}

std::optional<QString> JsonReader::optionalString(const QString &key) const
{
    // With {"name": null} or no "name" at all the result is nullopt; with {"name": 5} string()
    // throws.
    return present(key) ? std::optional(string(key)) : std::nullopt;
}

std::optional<double> JsonReader::optionalNumber(const QString &key) const
{
    return present(key) ? std::optional(number(key)) : std::nullopt;
}

std::optional<qint64> JsonReader::optionalInteger(const QString &key) const
{
    return present(key) ? std::optional(integer(key)) : std::nullopt;
}

std::optional<bool> JsonReader::optionalBoolean(const QString &key) const
{
    return present(key) ? std::optional(boolean(key)) : std::nullopt;
}

std::optional<QJsonArray> JsonReader::optionalArray(const QString &key) const
{
    return present(key) ? std::optional(array(key)) : std::nullopt;
}

std::optional<JsonReader> JsonReader::optionalObject(const QString &key) const
{
    return present(key) ? std::optional(object(key)) : std::nullopt;
}

// Only an absent key counts as missing here. A null member is returned and then fails the getter's
// type check, so its error says "expected a string" and not "required member is missing".
QJsonValue JsonReader::required(const QString &key) const
{
    const auto found = m_object.constFind(key);
    if (found == m_object.constEnd())
        throw JsonDecodeError(QStringLiteral("%1: required member is missing").arg(memberPath(key)));
    return *found;
}

std::optional<QJsonValue> JsonReader::present(const QString &key) const
{
    // value() gives Undefined for an absent key, so this one lookup tells absent, null and real
    // values apart.
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

// The index must lie within `elements`; the loop in objects() ensures that. The error is built
// here because fail() can name a member but not a position such as "$.items[2]".
JsonReader JsonReader::element(const QJsonArray &elements, qsizetype index, const QString &key) const
{
    const QString path = QStringLiteral("%1[%2]").arg(memberPath(key)).arg(index);
    const QJsonValue value = elements.at(index);
    if (!value.isObject())
        throw JsonDecodeError(QStringLiteral("%1: expected an object").arg(path));
    return JsonReader(value.toObject(), path);
}

// Never returns, so getters can go on to convert the value right after the check without an else
// branch.
void JsonReader::fail(const QString &key, const char *expectation) const
{
    throw JsonDecodeError(QStringLiteral("%1: expected %2").arg(memberPath(key), QLatin1String(expectation)));
}

QString JsonReader::memberPath(const QString &key) const
{
    return m_path + QLatin1Char('.') + key;
}

} // namespace vrell
