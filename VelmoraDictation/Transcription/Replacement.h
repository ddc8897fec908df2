#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

namespace vrell {

// One user vocabulary entry: a word or phrase (plain text) and what replaces it.
struct Replacement {
    QUuid id;
    QString pattern;
    QString replacement;

    QJsonObject toJson() const;
    // Requires "id", "pattern" and "replacement"; throws JsonDecodeError.
    static Replacement fromJson(const QJsonObject &object);

    // A JSON array of entries; decoding throws JsonDecodeError for anything
    // but an array of valid entries.
    static QByteArray encodeList(const QList<Replacement> &replacements);
    static QList<Replacement> decodeList(const QByteArray &bytes);

    friend bool operator==(const Replacement &, const Replacement &) = default;
};

} // namespace vrell
