#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace vrell {

// The single most likely language of a text, from CLD2.
struct LanguageHypothesis {
    // ISO 639-1 code where CLD2 has one ("en", "de").
    QString code;
    // 0...1. CLD2 gives the share of the text in that language and whether
    // its answer is reliable: a reliable answer counts at that share, an
    // unreliable one at half of it, so it never reaches a confident level.
    double probability = 0;

    friend bool operator==(const LanguageHypothesis &, const LanguageHypothesis &) = default;
};

namespace LanguageRecognizer {

// Nothing when CLD2 cannot name a language (too little text, or text it
// refuses to read, such as text with control characters).
std::optional<LanguageHypothesis> dominantLanguage(const QString &text);

// The text cut into sentences by ICU's sentence rules (root locale).
QStringList sentences(const QString &text);

} // namespace LanguageRecognizer
} // namespace vrell
