/*
 * Tries the input as a JSON object and then, separately, as an array, and requires that what
 * parsed survives JsonWriter and a second parse. An object also has its members read through the
 * typed accessors, whatever their real types. JsonDecodeError is the one exception accepted as an
 * answer.
 */
#include "FuzzInput.h"
#include "JsonReader.h"
#include "JsonWriter.h"

#include <QJsonValue>

using namespace vrell;

namespace {

// Every accessor on every member: each either answers or throws JsonDecodeError.
void readEveryMember(const JsonReader &reader, int depth)
{
    for (const QString &key : reader.object().keys()) {
        // Each accessor gets its own try, so a type mismatch in one does not keep the rest from
        // running on the same key.
        const auto attempt = [](auto read) {
            try {
                read();
            } catch (const JsonDecodeError &) {
            }
        };
        attempt([&] { reader.optionalString(key); });
        attempt([&] { reader.optionalNumber(key); });
        attempt([&] { reader.singlePrecision(key); });
        attempt([&] { reader.optionalInteger(key); });
        attempt([&] { reader.optionalBoolean(key); });
        attempt([&] { reader.optionalArray(key); });
        attempt([&] {
            // The top object has depth 0 and the last descent happens at depth 7, so objects at
            // depth 8 are still read but not entered further.
            if (const auto inner = reader.optionalObject(key); inner && depth < 8)
                readEveryMember(*inner, depth + 1);
        });
        attempt([&] { reader.objects(key, [](const JsonReader &element) { return element.path(); }); });
    }
}

// Whatever the reader takes, the writer writes back to the same value.
void requireLosslessWriting(const QJsonValue &value)
{
    const QByteArray written = JsonWriter::write(QJsonArray{value});
    fuzz::require(JsonReader::parseArray(written).at(0) == value, "written JSON reads back unchanged");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    try {
        const JsonReader reader = JsonReader::parseObject(input);
        readEveryMember(reader, 0);
        requireLosslessWriting(reader.object());
    } catch (const JsonDecodeError &) {
    }
    try {
        requireLosslessWriting(JsonReader::parseArray(input));
    } catch (const JsonDecodeError &) {
    }
    return 0;
}
