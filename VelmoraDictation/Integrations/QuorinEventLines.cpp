/*
 * Turns raw stream bytes into events: feed gathers them in m_line across calls until a newline,
 * then hands what follows the "data: " prefix to decode.
 */
#include "QuorinEventLines.h"

#include "JsonReader.h"
#include "QuorinSpeech.h"

namespace vrell {

QList<QuorinSpeechEvent> QuorinEventLines::feed(QByteArrayView bytes)
{
    static constexpr QByteArrayView dataField = "data: ";
    QList<QuorinSpeechEvent> events;
    for (const char byte : bytes) {
        // Any byte, the line's end included, past the longest line refuses it.
        if (m_line.size() > maxLineBytes)
            throw QuorinSpeechError::response();
        if (byte != '\n') {
            m_line.append(byte);
            continue;
        }
        // Emptying m_line before decoding means a throw from decode leaves no old text in front of
        // the next line. A blank line lacks the prefix and is dropped.
        const QByteArray line = std::exchange(m_line, QByteArray());
        if (line.startsWith(dataField))
            events.append(decode(line.sliced(dataField.size())));
    }
    return events;
}

QuorinSpeechEvent QuorinEventLines::decode(const QByteArray &json)
{
    const JsonReader reader = JsonReader::parseObject(json);
    return {reader.integer(QStringLiteral("id")), reader.string(QStringLiteral("runId")),
            reader.string(QStringLiteral("type")), reader.optionalString(QStringLiteral("confirmed")),
            reader.optionalString(QStringLiteral("volatile"))};
}

} // namespace vrell
