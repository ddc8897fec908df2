#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <optional>
#include <stdexcept>

namespace vrell {

// The peer answered with bytes that are no HTTP reply.
class NotHttpReplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads one HTTP/1.x reply as its bytes arrive: the head, then a body framed
// by its length, by chunks, or by the end of the connection. The head is
// checked before any byte of the body is handed on.
class HttpReplyReader {
public:
    // What the head of a reply says, before any byte of its body.
    struct Head {
        int status = 0;
        std::optional<qint64> declaredLength;
    };
    // May throw to refuse the reply before its body is read.
    using HeadCheck = std::function<void(const Head &)>;
    // Gets the body as it arrives; may throw to stop reading.
    using BodySink = std::function<void(QByteArrayView)>;

    HttpReplyReader(HeadCheck checkHead, BodySink takeBody);
    // True once the reply is complete. Throws NotHttpReplyError, or what a
    // callback threw.
    bool feed(QByteArrayView bytes);
    // The peer closed the connection: fine only where that ends the reply;
    // else throws HttpError (Network).
    void close();

private:
    enum class Stage { Head, Sized, ChunkSize, ChunkData, ChunkEnd, Trailer, UntilClose, Done };

    // One step on the buffered bytes; false when it needs more of them.
    bool advance();
    bool readHead();
    // Hands on what is buffered of the current sized part; `next` once it is
    // all there.
    bool pass(Stage next);
    // The line up to CRLF, taken from the buffer; nothing while incomplete.
    std::optional<QByteArray> takeLine();
    bool readChunkSize();
    bool readTrailer();

    HeadCheck m_checkHead;
    BodySink m_takeBody;
    QByteArray m_buffer;
    Stage m_stage = Stage::Head;
    qint64 m_remaining = 0;
};

} // namespace vrell
