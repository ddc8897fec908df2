#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace vrell {

// One completed dictation.
struct HistoryEntry {
    QUuid id;
    QDateTime date;
    QString text;
    // The transcript before polishing; absent when it equals `text`.
    std::optional<QString> rawText;
    double duration = 0;

    // A new id; keeps `rawText` only when it differs from `text`.
    static HistoryEntry make(const QString &text, const std::optional<QString> &rawText, double duration,
                             const QDateTime &date);

    // "id" upper-case, "date" in seconds since 2001, "rawText" only when
    // present. Decoding throws JsonDecodeError.
    QJsonObject toJson() const;
    static HistoryEntry fromJson(const QJsonObject &object);
    // The history file: a compact JSON array, newest first.
    static QByteArray encodeList(const QList<HistoryEntry> &entries);
    static QList<HistoryEntry> decodeList(const QByteArray &bytes);

    friend bool operator==(const HistoryEntry &, const HistoryEntry &) = default;
};

} // namespace vrell
