/*
 * Decodes the same bytes first as a snippet list and then as a replacement list, and applies each
 * list that decodes to a text drawn from those bytes. Each half has its own try, so input refused
 * as one kind is still read as the other.
 */
#include "FuzzInput.h"
#include "JsonReader.h"
#include "Transcription/Replacement.h"
#include "Transcription/Snippet.h"
#include "Transcription/TextPolisher.h"

using namespace vrell;

// Stored snippet and replacement lists, then each list used on a text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const QString text = fuzz::utf16Text(data, size);
    try {
        const QList<Snippet> snippets = Snippet::decodeList(input);
        fuzz::require(Snippet::decodeList(Snippet::encodeList(snippets)) == snippets, "snippets read back as written");
        Snippet::expand(text, snippets);
        // Each trigger also serves as the text, so a non-empty list always meets text that holds
        // one of its triggers.
        for (const Snippet &snippet : snippets)
            Snippet::expand(snippet.trigger, snippets);
    } catch (const JsonDecodeError &) {
    }
    try {
        const QList<Replacement> replacements = Replacement::decodeList(input);
        fuzz::require(Replacement::decodeList(Replacement::encodeList(replacements)) == replacements,
                      "replacements read back as written");
        TextPolisher::applyReplacements(text, replacements);
        for (const Replacement &replacement : replacements)
            TextPolisher::applyReplacements(replacement.pattern, replacements);
    } catch (const JsonDecodeError &) {
    }
    return 0;
}
