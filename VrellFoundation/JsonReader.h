#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <stdexcept>

namespace vrell {

// A document that does not have the shape a reader requires.
class JsonDecodeError : public std::runtime_error {
public:
    explicit JsonDecodeError(const QString &message);
};

// Strict reading of one JSON object: required members must be present with
// the right type, numbers must be finite, optional members may be missing
// or null. Unknown members are ignored. Errors name the member's path.
class JsonReader {
public:
    explicit JsonReader(QJsonObject object, QString path = QStringLiteral("$"));

    // The top-level object of a document; throws JsonDecodeError otherwise.
    static JsonReader parseObject(const QByteArray &bytes);
    // The top-level array of a document; throws JsonDecodeError otherwise.
    static QJsonArray parseArray(const QByteArray &bytes);

    const QJsonObject &object() const { return m_object; }
    const QString &path() const { return m_path; }
    bool contains(const QString &key) const { return m_object.contains(key); }

    QString string(const QString &key) const;
    double number(const QString &key) const;
    // A finite number within the range of a 32-bit float, so it neither
    // turns into infinity nor fails to be written back.
    float singlePrecision(const QString &key) const;
    qint64 integer(const QString &key) const;
    bool boolean(const QString &key) const;
    QJsonArray array(const QString &key) const;
    JsonReader object(const QString &key) const;

    std::optional<QString> optionalString(const QString &key) const;
    std::optional<double> optionalNumber(const QString &key) const;
    std::optional<qint64> optionalInteger(const QString &key) const;
    std::optional<bool> optionalBoolean(const QString &key) const;
    std::optional<QJsonArray> optionalArray(const QString &key) const;
    std::optional<JsonReader> optionalObject(const QString &key) const;

    // The elements of the array member `key`, each read as an object.
    template <typename Decode> auto objects(const QString &key, Decode decode) const
    {
        const QJsonArray elements = array(key);
        QList<decltype(decode(std::declval<JsonReader>()))> decoded;
        decoded.reserve(elements.size());
        for (qsizetype index = 0; index < elements.size(); ++index)
            decoded.append(decode(element(elements, index, key)));
        return decoded;
    }

private:
    QJsonValue required(const QString &key) const;
    std::optional<QJsonValue> present(const QString &key) const;
    JsonReader element(const QJsonArray &elements, qsizetype index, const QString &key) const;
    [[noreturn]] void fail(const QString &key, const char *expectation) const;
    QString memberPath(const QString &key) const;

    QJsonObject m_object;
    QString m_path;
};

} // namespace vrell
