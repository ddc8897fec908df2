#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace vrell {

// A user-defined expansion: when a whole utterance is the trigger, the
// stored text is delivered instead.
struct Snippet {
    QUuid id;
    QString trigger;
    QString text;

    // The stored text of the first snippet whose trigger matches the whole
    // utterance, after normalising both sides; nothing otherwise.
    static std::optional<QString> expand(const QString &utterance, const QList<Snippet> &snippets);

    QJsonObject toJson() const;
    // Requires "id", "trigger" and "text"; throws JsonDecodeError.
    static Snippet fromJson(const QJsonObject &object);
    static QByteArray encodeList(const QList<Snippet> &snippets);
    static QList<Snippet> decodeList(const QByteArray &bytes);

    friend bool operator==(const Snippet &, const Snippet &) = default;

private:
    static QString normalizedTrigger(const QString &text);
};

} // namespace vrell
