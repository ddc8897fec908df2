/*
 * Grapheme walking, normalization and case mapping convert a QString to an ICU string and let ICU
 * apply its rules; the two mappings and nfc convert back. Both grapheme functions share one walk
 * over character boundaries, and nfcEqual builds on nfc. Code point comparison and the category
 * tests work without a conversion.
 */
#include "TextUtilities.h"

#include "IcuSupport.h"

#include <QChar>
#include <memory>
#include <stdexcept>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/ustring.h>

namespace vrell::Text {
namespace {

template <typename Visit> void forEachGrapheme(const QString &text, Visit visit)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        throw std::runtime_error("ICU character break iterator is unavailable");
    const icu::UnicodeString icuText = Icu::toIcu(text);
    // The iterator refers to this string instead of copying it, so icuText has to stay alive for
    // the whole walk.
    iterator->setText(icuText);
    int32_t start = iterator->first();
    // Visits half-open ranges: "e", U+0301, "x" has boundaries 0, 2 and 3, giving (0, 2) and (2,
    // 3). Empty text gives no visit.
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next())
        visit(start, end);
}

const icu::Normalizer2 &nfcNormalizer()
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        throw std::runtime_error("ICU NFC normalizer is unavailable");
    // ICU owns this shared instance, so it is handed out by reference and must not be deleted.
    return *normalizer;
}

} // namespace

qsizetype graphemeCount(const QString &text)
{
    qsizetype count = 0;
    forEachGrapheme(text, [&](int32_t, int32_t) { ++count; });
    return count;
}

QStringList graphemeClusters(const QString &text)
{
    QStringList clusters;
    forEachGrapheme(text, [&](int32_t start, int32_t end) { clusters.append(text.mid(start, end - start)); });
    return clusters;
}

QString nfc(const QString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString normalized = nfcNormalizer().normalize(Icu::toIcu(text), status);
    if (U_FAILURE(status))
        throw std::runtime_error("NFC normalization failed");
    return Icu::fromIcu(normalized);
}

bool nfcEqual(const QString &a, const QString &b)
{
    // Identical strings skip normalization; U+00E9 and "e" with U+0301 match only through the
    // second test.
    return a == b || nfc(a) == nfc(b);
}

QString caseFolded(const QString &text)
{
    icu::UnicodeString folded = Icu::toIcu(text);
    // Folding can change the length: "ß" becomes "ss".
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    return Icu::fromIcu(folded);
}

QString lowercased(const QString &text)
{
    icu::UnicodeString lower = Icu::toIcu(text);
    lower.toLower(icu::Locale::getRoot());
    return Icu::fromIcu(lower);
}

int compareCodePoints(const QString &a, const QString &b)
{
    // The final true asks for code point order: U+10000, stored as D800 DC00, then sorts after
    // U+FF61.
    return u_strCompare(reinterpret_cast<const UChar *>(a.utf16()), int32_t(a.size()),
                        reinterpret_cast<const UChar *>(b.utf16()), int32_t(b.size()), true);
}

bool isLetterOrMark(char32_t scalar)
{
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

bool isAlphanumeric(char32_t scalar)
{
    switch (QChar::category(scalar)) {
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return isLetterOrMark(scalar);
    }
}

} // namespace vrell::Text
