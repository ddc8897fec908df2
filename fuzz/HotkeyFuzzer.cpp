#include "FuzzInput.h"
#include "Hotkey/Hotkey.h"
#include "JsonReader.h"

using namespace vrell;

// A stored hotkey as it may be found in the settings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        const Hotkey hotkey = Hotkey::fromJsonBytes(fuzz::bytes(data, size));
        fuzz::require(Hotkey::fromJsonBytes(hotkey.toJsonBytes()) == hotkey, "a hotkey reads back as written");
        Hotkey::modifierSymbols(hotkey.modifiers);
        Hotkey::fixedKeyName(hotkey.keyCode);
    } catch (const JsonDecodeError &) {
    }
    return 0;
}
