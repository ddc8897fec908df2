#include "FuzzInput.h"
#include "JsonReader.h"
#include "JsonWriter.h"
#include "Meetings/MeetingJson.h"

#include <QJsonArray>

using namespace vrell;

namespace {

QList<MeetingIndexEntry> entriesOf(const QByteArray &bytes)
{
    return JsonReader::parseObject(bytes).objects(QStringLiteral("entries"), MeetingJson::decodeIndexEntry);
}

QByteArray indexBytes(const QList<MeetingIndexEntry> &entries)
{
    QJsonArray array;
    for (const MeetingIndexEntry &entry : entries)
        array.append(MeetingJson::encode(entry));
    return JsonWriter::write(QJsonObject{{QStringLiteral("version"), 1}, {QStringLiteral("entries"), array}});
}

} // namespace

// An "index.json" as it may be found in the meeting library: the entries it
// holds write back unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QList<MeetingIndexEntry> entries;
    try {
        entries = entriesOf(fuzz::bytes(data, size));
    } catch (const JsonDecodeError &) {
        return 0;
    }
    // As with meeting records, the second writing is the one that must read
    // back unchanged.
    const QByteArray written = indexBytes(entriesOf(indexBytes(entries)));
    fuzz::require(indexBytes(entriesOf(written)) == written, "index entries read back as written");
    return 0;
}
