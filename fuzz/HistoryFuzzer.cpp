#include "FuzzInput.h"
#include "JsonReader.h"
#include "Support/HistoryEntry.h"

using namespace vrell;

// A history file as it may be found on disk.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QList<HistoryEntry> entries;
    try {
        entries = HistoryEntry::decodeList(fuzz::bytes(data, size));
    } catch (const JsonDecodeError &) {
        return 0;
    }
    // Dates keep what the file format holds, so the second writing is the
    // one that must read back unchanged.
    const QByteArray written = HistoryEntry::encodeList(entries);
    fuzz::require(HistoryEntry::encodeList(HistoryEntry::decodeList(written)) == written,
                  "history entries read back as written");
    return 0;
}
