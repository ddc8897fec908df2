/*
 * Reads arbitrary bytes as one listing page and, unless HubError refuses it, checks the path and
 * hash of each file listed.
 */
#include "FuzzInput.h"
#include "HubListing.h"

using namespace vrell;

// One page of a model repository listing as the hub sends it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    HubListing listing({.maxPages = 100, .maxEntries = 100000});
    try {
        listing.addPage(fuzz::bytes(data, size));
    } catch (const HubError &) {
        return 0;
    }
    for (const HubFile &file : listing.files()) {
        fuzz::require(HubListing::isSafeRelativePath(file.path), "listed files stay inside their folder");
        // A file may come without a hash; only a non-empty one must be well formed.
        fuzz::require(file.sha256.isEmpty() || HubListing::isSha256(file.sha256), "announced hashes are SHA-256");
    }
    return 0;
}
