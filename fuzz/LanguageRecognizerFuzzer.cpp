/*
 * Runs language detection and sentence splitting over two decodings of the same input; the
 * sentences, joined with nothing between them, must give back the text exactly.
 */
#include "FuzzInput.h"
#include "Transcription/LanguageRecognizer.h"

using namespace vrell;

// Any text, as UTF-8 bytes (CLD2's own input) and as UTF-16.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (const QString &text : {QString::fromUtf8(fuzz::bytes(data, size)), fuzz::utf16Text(data, size)}) {
        if (const auto hypothesis = LanguageRecognizer::dominantLanguage(text))
            fuzz::require(hypothesis->probability >= 0 && hypothesis->probability <= 1, "a probability is 0...1");
        fuzz::require(LanguageRecognizer::sentences(text).join(QString()) == text, "sentences cover the text");
    }
    return 0;
}
