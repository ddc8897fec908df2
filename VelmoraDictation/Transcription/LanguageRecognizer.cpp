/*
 * Names the main language of a text with CLD2 and cuts a text into sentences with ICU. The two
 * functions are independent and keep nothing between calls. When its library gives no usable
 * result, the first returns nothing and the second the whole text as one piece.
 */
#include "LanguageRecognizer.h"

#include "IcuSupport.h"

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>
#include <cstdio>
#include <memory>
#include <unicode/brkiter.h>

namespace vrell::LanguageRecognizer {

std::optional<LanguageHypothesis> dominantLanguage(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    CLD2::CLDHints hints{nullptr, "", CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
    // CLD2 leaves these untouched when it refuses the text (control
    // characters are not "interchange valid"), so they start as no answer.
    CLD2::Language languages[3] = {CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE};
    int percents[3] = {};
    double normalizedScores[3] = {};
    int textBytes = 0;
    bool reliable = false;
    int validPrefixBytes = 0;
    // The `true` marks the input as plain text, so that angle brackets are not taken for HTML
    // tags.
    CLD2::ExtDetectLanguageSummaryCheckUTF8(utf8.constData(), int(utf8.size()), true, &hints, 0, languages, percents,
                                            normalizedScores, nullptr, &textBytes, &reliable, &validPrefixBytes);
    // A valid prefix shorter than the input means CLD2 stopped at bytes it refuses, so its result
    // is dropped.
    if (validPrefixBytes < utf8.size() || languages[0] == CLD2::UNKNOWN_LANGUAGE
        || languages[0] == CLD2::TG_UNKNOWN_LANGUAGE)
        return std::nullopt;
    // A share of 90 percent gives 0.9 when reliable and 0.45 when not.
    const double share = percents[0] / 100.0;
    return LanguageHypothesis{QString::fromLatin1(CLD2::LanguageCode(languages[0])), reliable ? share : share / 2};
}

QStringList sentences(const QString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return {text};
    const icu::UnicodeString icuText = Icu::toIcu(text);
    iterator->setText(icuText);
    QStringList pieces;
    int32_t start = iterator->first();
    // ICU's boundaries are UTF-16 offsets, as QString's are, so they can cut `text` directly. Each
    // piece starts where the last ended and keeps its trailing spaces; an empty text gives no
    // pieces.
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next())
        pieces.append(text.mid(start, end - start));
    return pieces;
}

} // namespace vrell::LanguageRecognizer
