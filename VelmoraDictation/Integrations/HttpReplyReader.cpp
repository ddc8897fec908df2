/*
 * Turns bytes that arrive in arbitrary pieces into one checked head and a stream of body bytes.
 * feed() appends to a buffer and runs advance() until the reply is done or a step needs more;
 * steps consume from the front of the buffer and pick the next stage. The head decides the
 * framing: a sized body ends by count, a chunked one loops through size, data and end until a zero
 * size leads to the trailer, and otherwise the body runs until close(). Feed what was received
 * before calling close(), which judges by the stage reached.
 */
#include "HttpReplyReader.h"

#include "HttpClient.h"

#include <algorithm>
#include <utility>

namespace vrell {
namespace {

// Both limits stop a peer that never sends a terminator from growing the buffer without end.
constexpr qsizetype maxHeadBytes = 65536;
constexpr qsizetype maxChunkLineBytes = 1024;

} // namespace

HttpReplyReader::HttpReplyReader(HeadCheck checkHead, BodySink takeBody)
    : m_checkHead(std::move(checkHead))
    , m_takeBody(std::move(takeBody))
{
}

bool HttpReplyReader::feed(QByteArrayView bytes)
{
    m_buffer.append(bytes);
    while (m_stage != Stage::Done && advance()) { }
    return m_stage == Stage::Done;
}

void HttpReplyReader::close()
{
    if (m_stage == Stage::UntilClose || m_stage == Stage::Done)
        return;
    // Also the outcome when only an interim reply came: its head was removed and the stage is
    // still Head.
    if (m_stage == Stage::Head && m_buffer.isEmpty())
        throw HttpError(HttpError::Kind::Network, QStringLiteral("the connection closed without a reply"));
    throw HttpError(HttpError::Kind::Network, QStringLiteral("the connection closed before the reply ended"));
}

bool HttpReplyReader::advance()
{
    switch (m_stage) {
    case Stage::Head:
        return readHead();
    case Stage::Sized:
        return pass(Stage::Done);
    case Stage::ChunkSize:
        return readChunkSize();
    case Stage::ChunkData:
        return pass(Stage::ChunkEnd);
    case Stage::ChunkEnd:
        if (m_buffer.size() < 2)
            return false;
        // This CRLF is not counted in the chunk's size, so it is taken off separately and never
        // reaches the sink.
        if (!m_buffer.startsWith("\r\n"))
            throw NotHttpReplyError("a chunk does not end with CRLF");
        m_buffer.remove(0, 2);
        m_stage = Stage::ChunkSize;
        return true;
    case Stage::Trailer:
        return readTrailer();
    case Stage::UntilClose:
        if (m_buffer.isEmpty())
            return false;
        // Empties the buffer before the sink runs; the view it gets lasts only for the call.
        m_takeBody(std::exchange(m_buffer, {}));
        return false;
    case Stage::Done:
        break;
    }
    return false;
}

bool HttpReplyReader::readHead()
{
    static constexpr QByteArrayView protocol = "HTTP/";
    // Compares only as many bytes as have come: "HT" passes and waits for more, while "SS" is
    // refused at once.
    if (!protocol.startsWith(QByteArrayView(m_buffer).first(std::min(m_buffer.size(), protocol.size()))))
        throw NotHttpReplyError("the reply does not start with HTTP/");
    // Judged alike however the bytes arrive: by where the head ends, or by
    // what has come so far.
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    if ((end < 0 ? m_buffer.size() : end) > maxHeadBytes)
        throw NotHttpReplyError("the reply's head is too long");
    if (end < 0)
        return false;
    // Splitting at LF leaves a CR at the end of lines, which the trimmed() calls below take off.
    const QList<QByteArray> lines = m_buffer.left(end).split('\n');
    m_buffer.remove(0, end + 4);
    const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
    const QByteArray code = statusLine.value(1);
    bool numeric = false;
    const int status = code.size() == 3 ? code.toInt(&numeric) : 0;
    if ((statusLine.first() != "HTTP/1.1" && statusLine.first() != "HTTP/1.0") || !numeric || status < 100)
        throw NotHttpReplyError("the reply's status line is not HTTP");
    // An interim reply; the final one follows.
    if (status < 200)
        return true;

    // Only a final status gets here. After a 100, say, the stage stays Head, so the next step
    // reads the head that follows it.
    Head head{status, std::nullopt};
    bool chunked = false;
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const qsizetype colon = lines[index].indexOf(':');
        if (colon <= 0)
            throw NotHttpReplyError("a header line has no name");
        const QByteArray name = lines[index].left(colon).trimmed();
        const QByteArray value = lines[index].mid(colon + 1).trimmed();
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool valid = false;
            head.declaredLength = value.toLongLong(&valid);
            if (!valid || *head.declaredLength < 0)
                throw NotHttpReplyError("the reply's Content-Length is not a length");
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            // Chunked counts only as the last coding: "gzip, chunked" is framed by chunks,
            // "chunked, gzip" is not.
            chunked = value.toLower().endsWith("chunked");
        }
    }
    // Chunks override a Content-Length, so the head check then sees no declared length.
    if (chunked)
        head.declaredLength.reset();
    m_checkHead(head);
    // 204 and 304 carry no body whatever their headers say; waiting for one would stall the reply.
    if (status == 204 || status == 304 || (head.declaredLength && *head.declaredLength == 0))
        m_stage = Stage::Done;
    else if (chunked)
        m_stage = Stage::ChunkSize;
    else if (head.declaredLength) {
        m_stage = Stage::Sized;
        m_remaining = *head.declaredLength;
    } else
        m_stage = Stage::UntilClose;
    return true;
}

bool HttpReplyReader::pass(Stage next)
{
    // With 10 bytes remaining and 4 buffered, 4 are handed on, 6 remain and the stage stays; the
    // next bytes continue from there.
    const qsizetype size = qsizetype(std::min<qint64>(m_remaining, m_buffer.size()));
    if (size > 0) {
        m_takeBody(QByteArrayView(m_buffer).first(size));
        // Only after the sink returns, since its view points into this buffer.
        m_buffer.remove(0, size);
        m_remaining -= size;
    }
    if (m_remaining > 0)
        return false;
    m_stage = next;
    return true;
}

std::optional<QByteArray> HttpReplyReader::takeLine()
{
    const qsizetype end = m_buffer.indexOf("\r\n");
    if ((end < 0 ? m_buffer.size() : end) > maxChunkLineBytes)
        throw NotHttpReplyError("a chunk line is too long");
    if (end < 0)
        return std::nullopt;
    QByteArray line = m_buffer.left(end);
    m_buffer.remove(0, end + 2);
    return line;
}

bool HttpReplyReader::readChunkSize()
{
    const std::optional<QByteArray> line = takeLine();
    if (!line)
        return false;
    // A chunk size may carry extensions after a semicolon.
    const qsizetype extensions = line->indexOf(';');
    const QByteArray digits = (extensions < 0 ? *line : line->first(extensions)).trimmed();
    bool valid = false;
    // "1A;name=x" gives the digits "1A" and so 26 bytes. An empty or overflowing number is not
    // valid either.
    m_remaining = digits.toLongLong(&valid, 16);
    if (!valid || m_remaining < 0)
        throw NotHttpReplyError("a chunk size is not hexadecimal");
    // A zero size marks the end of the body, not an empty chunk: trailer lines follow instead of
    // data.
    m_stage = m_remaining == 0 ? Stage::Trailer : Stage::ChunkData;
    return true;
}

bool HttpReplyReader::readTrailer()
{
    const std::optional<QByteArray> line = takeLine();
    if (!line)
        return false;
    // Other trailer lines are dropped, and the next step reads the line after. For a body ending
    // in "0\r\n\r\n", the first line read here is already the empty one.
    if (line->isEmpty())
        m_stage = Stage::Done;
    return true;
}

} // namespace vrell
