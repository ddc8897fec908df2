#include "FuzzInput.h"
#include "JsonReader.h"
#include "MeetingCoach/MeetingCoachError.h"
#include "MeetingCoach/MeetingCoachStore.h"

using namespace vrell;

namespace {

// What was said, worded after the guidance so its topics and references match.
QList<MeetingSegment> segmentsAbout(const MeetingCoachGuidance &guidance)
{
    QString said = guidance.brief;
    for (const MeetingCoachTopic &topic : guidance.topics)
        said += QLatin1Char(' ') + topic.title + QLatin1Char(' ') + topic.keywords;
    for (const MeetingCoachReference &reference : guidance.references)
        said += QLatin1Char(' ') + reference.text.left(200);
    MeetingSegment segment;
    segment.end = 1;
    segment.text = said;
    return {segment};
}

} // namespace

// A "meeting-coach.json" as it may be found in an account's folder: what it
// reads writes back unchanged, and the passages taken from it for the model
// stay within their budget.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MeetingCoachGuidance guidance;
    try {
        guidance = MeetingCoachStore::decode(fuzz::bytes(data, size));
    } catch (const JsonDecodeError &) {
        return 0;
    } catch (const MeetingCoachError &) {
        return 0;
    }
    const QByteArray written = MeetingCoachStore::encode(guidance);
    fuzz::require(MeetingCoachStore::decode(written) == guidance, "guidance reads back as written");
    fuzz::require(MeetingCoachStore::encode(MeetingCoachStore::decode(written)) == written,
                  "guidance writes the same bytes again");
    fuzz::require(guidance.context(segmentsAbout(guidance)).meetsBudget(), "the model's context keeps its budget");
    return 0;
}
