/*
 * Plays canned HTTP replies into an HttpReplyReader, each in one piece and again byte by byte, and
 * expects the same outcome however the bytes are split. The helper feeds the pieces in order and
 * collects what the callbacks report. A thrown error becomes a flag, so a refused reply can still
 * be checked for the status and body that came before the refusal.
 */
#include "Integrations/HttpReplyReader.h"
#include "HttpClient.h"

#include <gtest/gtest.h>

namespace vrell {
namespace {

struct Reading {
    // Empty until a head is reported, which tells a reply refused in its head from one refused in
    // its body.
    std::optional<int> status;
    QByteArray body;
    bool refused = false;
};

// `reply` in pieces of `piece` bytes, then the end of the connection unless
// the reply was complete before it.
Reading read(const QByteArray &reply, qsizetype piece)
{
    Reading reading;
    // A later head overwrites an earlier one, so 100 followed by 204 reads as 204 whether or not
    // the interim head is reported.
    HttpReplyReader reader([&reading](const HttpReplyReader::Head &head) { reading.status = head.status; },
                           [&reading](QByteArrayView part) { reading.body += part; });
    try {
        bool complete = false;
        // Stops as soon as the reader reports the reply complete. An empty reply skips the loop
        // and goes straight to close().
        for (qsizetype offset = 0; offset < reply.size() && !complete; offset += piece)
            complete = reader.feed(QByteArrayView(reply).sliced(offset, std::min(piece, reply.size() - offset)));
        // Closing ends a body that has no stated length, but with 5 of 9 promised bytes it must
        // throw, hence its place inside the try.
        if (!complete)
            reader.close();
    } catch (const NotHttpReplyError &) {
        reading.refused = true;
    } catch (const HttpError &) {
        reading.refused = true;
    }
    return reading;
}

TEST(HttpReplyReader, ReadsEveryFramingAlikeWholeOrByteByByte)
{
    const QByteArray longHead = "HTTP/1.1 200 OK\r\nX-Filler: " + QByteArray(70000, 'x') + "\r\n\r\n";
    // The filler follows the chunk size on its line, after a valid head, so status 200 is expected
    // with no body.
    const QByteArray longChunkLine = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;" + QByteArray(2000, 'x')
        + "\r\nhello\r\n0\r\n\r\n";
    const struct {
        const char *name;
        QByteArray reply;
        std::optional<int> status;
        QByteArray body;
        bool refused;
    } cases[] = {
        {"sized", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200, "hello", false},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2\r\nlo\r\n0\r\n\r\n", 200,
         "hello", false},
        {"until close", "HTTP/1.0 500 Oops\r\n\r\nhello", 500, "hello", false},
        {"interim first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n", 204, "", false},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello", 200, "hello", true},
        {"silence", "", std::nullopt, "", true},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n", std::nullopt, "", true},
        {"head too long", longHead, std::nullopt, "", true},
        {"chunk line too long", longChunkLine, 200, "", true},
    };
    for (const auto &example : cases) {
        for (const qsizetype piece : {example.reply.size() + 1, qsizetype(1)}) {
            const Reading reading = read(example.reply, piece);
            const std::string context = std::string(example.name) + (piece == 1 ? ", byte by byte" : ", whole");
            EXPECT_EQ(reading.status, example.status) << context;
            EXPECT_EQ(reading.body, example.body) << context;
            EXPECT_EQ(reading.refused, example.refused) << context;
        }
    }
}

} // namespace
} // namespace vrell
