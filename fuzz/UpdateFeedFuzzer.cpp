#include "FuzzInput.h"
#include "Support/Updater.h"

using namespace vrell;

// An update feed as the product site serves it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        Updater::decodeRelease(fuzz::bytes(data, size));
    } catch (const Updater::FeedError &) {
    }
    return 0;
}
