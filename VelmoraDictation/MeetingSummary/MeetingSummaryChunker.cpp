/*
 * Packs transcript segments into chunks measured in UTF-8 bytes. The fixed text of an extraction
 * request is taken off the request limit first, and what remains is the room for each chunk's
 * lines. Every segment is escaped character by character into one or more prefixed lines, which go
 * in order to a builder that starts a new chunk when the next line would not fit. A limit that
 * cannot be met ends the work with an exception, so no shortened transcript is returned.
 */
#include "MeetingSummaryChunker.h"

#include "MeetingSummaryError.h"
#include "MeetingSummaryPrompt.h"
#include "TextUtilities.h"

#include <array>
#include <charconv>
#include <cmath>

namespace vrell::MeetingSummaryChunker {

namespace {

constexpr qsizetype minimumRoom = 256;
constexpr qsizetype minimumTextRoom = 32;

qsizetype utf8Size(const QString &text)
{
    return text.toUtf8().size();
}

class ChunkBuilder {
public:
    ChunkBuilder(qsizetype room, int maximumChunks)
        : m_room(room)
        , m_maximumChunks(maximumChunks)
    {
    }

    // Closes the open chunk before a line that would overflow it. The extra byte counts the
    // separator between lines, so a chunk's first line goes without it: lines of 100 and 50 bytes
    // take 151. A segment split across two chunks leaves its alias in both.
    void emitLine(const QString &line, const QString &alias)
    {
        const qsizetype bytes = utf8Size(line);
        if (!m_open.lines.isEmpty() && m_size + 1 + bytes > m_room)
            close();
        m_size += m_open.lines.isEmpty() ? bytes : bytes + 1;
        m_open.lines.append(line);
        m_open.evidenceIDs.insert(alias);
    }

    QList<MeetingSummaryChunk> finish()
    {
        if (!m_open.lines.isEmpty())
            close();
        return std::move(m_finished);
    }

private:
    void close()
    {
        // Checked before appending, so with a limit of 192 the 193rd chunk throws.
        if (m_finished.size() >= m_maximumChunks)
            throw MeetingSummaryError(MeetingSummaryError::Kind::inputTooLarge);
        m_finished.append(std::move(m_open));
        m_open = {};
        m_size = 0;
    }

    qsizetype m_room;
    int m_maximumChunks;
    QList<MeetingSummaryChunk> m_finished;
    MeetingSummaryChunk m_open;
    qsizetype m_size = 0;
};

} // namespace

QString secondsText(double seconds)
{
    // Large enough for any double in either form.
    std::array<char, 64> buffer{};
    const double magnitude = std::fabs(seconds);
    // Zero is excluded by name because it is below 0.0001 yet must read "0.0". The upper bound is
    // 2^53, beyond which a double no longer holds every whole number.
    const bool exponent = (magnitude < 0.0001 && seconds != 0) || magnitude >= 9007199254740992.0;
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds,
                                            exponent ? std::chars_format::scientific : std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer.data(), end - buffer.data());
    // Fixed form writes 12 as "12", which becomes "12.0" here; infinities and NaN stay as they
    // are.
    if (!exponent && std::isfinite(seconds) && !text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

QList<MeetingSummaryChunk> chunks(const QList<MeetingSegment> &segments, const QMap<QString, QString> &roster,
                                  const QHash<QUuid, QString> &aliases, const std::optional<QString> &language,
                                  const MeetingSummaryBudget &budget)
{
    const qsizetype overhead = utf8Size(MeetingSummaryPrompt::instructions())
        + utf8Size(MeetingSummaryPrompt::header(roster, language))
        + qsizetype(qstrlen(MeetingSummaryPrompt::extractionOpening))
        + qsizetype(qstrlen(MeetingSummaryPrompt::extractionClosing));
    const qsizetype room = budget.maximumRequestBytes - overhead;
    if (room < minimumRoom || budget.maximumChunks < 1)
        throw MeetingSummaryError(MeetingSummaryError::Kind::inputTooLarge);

    ChunkBuilder builder(room, budget.maximumChunks);
    for (const MeetingSegment &segment : segments) {
        const auto alias = aliases.constFind(segment.id);
        if (alias == aliases.constEnd())
            throw MeetingSummaryError(MeetingSummaryError::Kind::invalidEvidence);
        // A speaker missing from the roster appears under the raw speaker ID, escaped just like a
        // label.
        const QString speaker = MeetingSummaryPrompt::escape(roster.value(segment.speakerID, segment.speakerID));
        const QString prefix = QStringLiteral("[%1 %2-%3] %4: ")
                                   .arg(*alias, secondsText(segment.start), secondsText(segment.end), speaker);
        const qsizetype prefixBytes = utf8Size(prefix);
        // With a room of 1000 the longest prefix accepted is 967 bytes, which leaves 32 for text
        // after the spare byte below.
        if (prefixBytes >= room - minimumTextRoom)
            throw MeetingSummaryError(MeetingSummaryError::Kind::inputTooLarge);
        const qsizetype textRoom = room - prefixBytes - 1;

        QString piece;
        qsizetype pieceBytes = 0;
        for (const QString &character : Text::graphemeClusters(segment.text)) {
            // Measured after escaping, since the escaped form is what fills the request.
            const QString escaped = MeetingSummaryPrompt::escape(character);
            const qsizetype bytes = utf8Size(escaped);
            if (bytes > textRoom)
                throw MeetingSummaryError(MeetingSummaryError::Kind::inputTooLarge);
            // Never true for an empty piece, as a character larger than the text room has already
            // thrown; no line is emitted with a prefix alone.
            if (pieceBytes + bytes > textRoom) {
                builder.emitLine(prefix + piece, *alias);
                piece.clear();
                pieceBytes = 0;
            }
            piece += escaped;
            pieceBytes += bytes;
        }
        // A segment with empty text gives no line, so its alias cannot be cited from any chunk.
        if (!piece.isEmpty())
            builder.emitLine(prefix + piece, *alias);
    }
    return builder.finish();
}

} // namespace vrell::MeetingSummaryChunker
