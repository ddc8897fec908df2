/*
 * Reads the input as a transcription and then, independently, as a live transcript, checking that
 * whichever is accepted survives being written and read again.
 */
#include "FuzzInput.h"
#include "JsonReader.h"
#include "Transcription.h"

using namespace vrell;

// A transcription or live transcript as the compute application sends it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    try {
        const Transcription transcription = Transcription::fromJsonBytes(input);
        const QByteArray written = transcription.toJsonBytes();
        // Compares two written forms, not the input, whose spacing or key order may differ from
        // what toJsonBytes() produces.
        fuzz::require(Transcription::fromJsonBytes(written).toJsonBytes() == written,
                      "a transcription reads back as written");
    } catch (const JsonDecodeError &) {
    }
    try {
        const LiveTranscript live = LiveTranscript::fromJson(JsonReader::parseObject(input).object());
        fuzz::require(LiveTranscript::fromJson(live.toJson()) == live, "a live transcript reads back as written");
        live.full();
    } catch (const JsonDecodeError &) {
    }
    return 0;
}
