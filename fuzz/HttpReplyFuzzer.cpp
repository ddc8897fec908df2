#include "FuzzInput.h"
#include "HttpClient.h"
#include "Integrations/HttpReplyReader.h"

using namespace vrell;

namespace {

struct Reading {
    std::optional<int> status;
    QByteArray body;
    bool complete = false;
    bool refused = false;
};

// The reply's bytes in two pieces split at `split`, then the end of the
// connection.
Reading read(QByteArrayView bytes, qsizetype split)
{
    Reading reading;
    HttpReplyReader reader([&reading](const HttpReplyReader::Head &head) { reading.status = head.status; },
                           [&reading](QByteArrayView part) { reading.body += part; });
    try {
        reading.complete = reader.feed(bytes.first(split)) || reader.feed(bytes.sliced(split));
        if (!reading.complete)
            reader.close();
    } catch (const NotHttpReplyError &) {
        reading.refused = true;
    } catch (const HttpError &) {
        reading.refused = true;
    }
    return reading;
}

} // namespace

// A reply of a loopback peer, read as its bytes arrive: the same reading
// however the bytes are split, and never more body than the peer sent.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const Reading whole = read(input, input.size());
    const Reading halves = read(input, input.size() / 2);
    fuzz::require(whole.body.size() <= input.size(), "the body is no larger than the reply");
    fuzz::require(whole.refused == halves.refused && whole.status == halves.status,
                  "a reply is judged alike in any pieces");
    fuzz::require(whole.refused || whole.body == halves.body, "an accepted reply's body is alike in any pieces");
    return 0;
}
