#include "FuzzInput.h"
#include "Transcription/TextPolisher.h"

#include <array>

using namespace vrell;

// Any transcript through the polisher: the first byte picks the level,
// spoken punctuation and the reported language; the rest is the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    TextPolisher polisher;
    polisher.level = std::array{PolishLevel::Off, PolishLevel::Light, PolishLevel::Standard}[data[0] % 3];
    polisher.spokenPunctuation = data[0] & 4;
    if (data[0] & 8)
        polisher.languageCode = QStringLiteral("en");
    polisher.replacements = {{QUuid(), QStringLiteral("teh"), QStringLiteral("the")},
                             {QUuid(), QStringLiteral("$1"), QString()}};
    const QString text = fuzz::utf16Text(data + 1, size - 1);
    polisher.polish(text);
    polisher.level = PolishLevel::Standard;
    TextPolisher::applyCorrections(text);
    return 0;
}
