#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

namespace vrell {

// One event of a shared-speech run's preview stream.
struct QuorinSpeechEvent {
    qint64 id = 0;
    QString runId;
    QString type;
    std::optional<QString> confirmed;
    std::optional<QString> volatileText;
};

// Splits the preview stream into lines as bytes arrive and decodes each
// "data: " line as an event; other lines are dropped. A line of 262,144
// bytes or more is refused (QuorinSpeechError::response); a data line that
// is no event throws JsonDecodeError.
class QuorinEventLines {
public:
    // The longest line accepted.
    static constexpr qsizetype maxLineBytes = 262143;

    // The events completed by these bytes, in order.
    QList<QuorinSpeechEvent> feed(QByteArrayView bytes);

    static QuorinSpeechEvent decode(const QByteArray &json);

private:
    QByteArray m_line;
};

} // namespace vrell
