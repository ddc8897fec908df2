#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace vrell {

struct SupportedLanguage {
    QString code;
    QString name;

    friend bool operator==(const SupportedLanguage &, const SupportedLanguage &) = default;
};

// The languages of the Whisper tokenizer: 100 codes ("jw", "haw" and "yue"
// as Whisper writes them), their lower-case table names and aliases.
namespace WhisperLanguages {

// The 100 codes, in alphabetical order.
const QList<QString> &codes();
// Case-sensitive: only the exact codes are supported.
bool isSupported(const QString &code);
// Every table name of a code, aliases included.
QList<QString> tableNames(const QString &code);

// (code, English display name) sorted by name with ICU collation; built
// once per process. "tl" is "Tagalog / Filipino"; a code without an ICU name
// takes its first table name (code-point order), capitalised.
const QList<SupportedLanguage> &supportedLanguages();

// The language of a transcription from the languages its results report:
// none for no result or an unsupported code, the code when all agree, else
// "mul".
std::optional<QString> transcriptionLanguage(const QList<QString> &reported);

} // namespace WhisperLanguages
} // namespace vrell
