#include "FuzzInput.h"
#include "JsonReader.h"
#include "Meetings/MeetingJson.h"

using namespace vrell;

// A "meeting.json" as it may be found in the meeting library.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MeetingRecord record;
    try {
        record = MeetingJson::recordFromBytes(fuzz::bytes(data, size));
    } catch (const JsonDecodeError &) {
        return 0;
    }
    // A read record holds only finite numbers, so it can always be written;
    // the second writing is the one that must read back unchanged.
    const QByteArray written = MeetingJson::recordBytes(MeetingJson::recordFromBytes(MeetingJson::recordBytes(record)));
    fuzz::require(MeetingJson::recordBytes(MeetingJson::recordFromBytes(written)) == written,
                  "meeting records read back as written");
    return 0;
}
