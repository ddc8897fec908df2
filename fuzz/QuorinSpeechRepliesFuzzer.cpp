#include "FuzzInput.h"
#include "Integrations/QuorinEventLines.h"
#include "Integrations/QuorinSpeech.h"
#include "Integrations/QuorinSpeechCapabilities.h"
#include "JsonReader.h"

using namespace vrell;

namespace {

QList<QuorinSpeechEvent> eventsOf(QByteArrayView bytes, qsizetype split)
{
    QuorinEventLines lines;
    QList<QuorinSpeechEvent> events = lines.feed(bytes.first(split));
    events += lines.feed(bytes.sliced(split));
    return events;
}

} // namespace

// A reply of the compute application's speech host: read as a capabilities
// document and as a preview stream, which must split into the same events
// however its bytes arrive.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    try {
        const QuorinSpeechCapabilities capabilities = QuorinSpeechCapabilities::fromJson(
            JsonReader::parseObject(input));
        capabilities.requireSupported();
        fuzz::require(capabilities.protocolVersion == 1 && capabilities.models.size() <= 2,
                      "supported documents speak protocol 1 with at most two models");
    } catch (const JsonDecodeError &) {
    } catch (const QuorinSpeechError &) {
    }
    try {
        const QList<QuorinSpeechEvent> whole = eventsOf(input, 0);
        const QList<QuorinSpeechEvent> halves = eventsOf(input, input.size() / 2);
        fuzz::require(whole.size() == halves.size(), "the stream splits into the same events in any chunks");
    } catch (const JsonDecodeError &) {
    } catch (const QuorinSpeechError &) {
    }
    return 0;
}
