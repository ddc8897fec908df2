/*
 * Decodes the input as a summary draft and checks that an accepted one survives encoding and
 * decoding.
 */
#include "FuzzInput.h"
#include "JsonReader.h"
#include "MeetingSummary/MeetingSummaryDraft.h"

using namespace vrell;

// A language model's reply read as summary notes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MeetingSummaryDraft draft;
    try {
        draft = MeetingSummaryDraft::decode(fuzz::bytes(data, size));
    } catch (const JsonDecodeError &) {
        return 0;
    }
    // Outside the try, so a refusal of the draft's own encoding is not swallowed.
    fuzz::require(MeetingSummaryDraft::decode(draft.encoded()) == draft, "summary drafts read back as written");
    return 0;
}
