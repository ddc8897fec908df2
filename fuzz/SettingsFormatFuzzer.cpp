#include "FuzzInput.h"
#include "Support/JsonSettingsFormat.h"

using namespace vrell;

// A settings file as it may be found on disk: whatever decodes must encode
// again and read back with the same keys.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto map = JsonSettingsFormat::decode(fuzz::bytes(data, size));
    if (!map)
        return 0;
    const auto again = JsonSettingsFormat::decode(JsonSettingsFormat::encode(*map));
    fuzz::require(again.has_value(), "encoded settings decode");
    fuzz::require(again->keys() == map->keys(), "encoded settings keep their keys");
    return 0;
}
