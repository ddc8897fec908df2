/*
 * Builds the language list of the Whisper engine from the library's own table and gives each code
 * an English display name. Names come from ICU where it knows the language, otherwise from the
 * table and the aliases below. The code list, the lookup set and the sorted display list are each
 * built on first use and then kept for the life of the process. A separate function reduces the
 * languages reported for a recording to one code.
 */
#include "WhisperLanguages.h"

#include "WhisperModel.h"

#include <QSet>
#include <algorithm>
#include <memory>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vrell::WhisperLanguages {
namespace {

struct Alias {
    const char *name;
    const char *code;
};

// One code may appear several times, as "ro" does; tableNames() collects every match.
constexpr Alias aliases[] = {
    {"burmese", "my"},       {"valencian", "ca"}, {"flemish", "nl"},   {"haitian", "ht"},
    {"letzeburgesch", "lb"}, {"pushto", "ps"},    {"panjabi", "pa"},   {"moldavian", "ro"},
    {"moldovan", "ro"},      {"sinhalese", "si"}, {"castilian", "es"}, {"mandarin", "zh"},
};

// QString and icu::UnicodeString both hold UTF-16, so the units are copied across without
// conversion.
QString toQString(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
}

QString capitalised(const QString &name)
{
    QStringList words = name.split(QLatin1Char(' '));
    for (QString &word : words) {
        // Splitting at doubled spaces yields empty words, which have no first letter to change.
        if (!word.isEmpty())
            word[0] = word[0].toUpper();
    }
    return words.join(QLatin1Char(' '));
}

QString displayName(const QString &code)
{
    if (code == QLatin1String("tl"))
        return QStringLiteral("Tagalog / Filipino");
    icu::UnicodeString name;
    icu::Locale(code.toUtf8().constData()).getDisplayLanguage(icu::Locale::getEnglish(), name);
    const QString english = toQString(name);
    // ICU answers with the code itself when it has no name for it, so that counts as no answer.
    if (!english.isEmpty() && english != code)
        return english;
    QList<QString> names = tableNames(code);
    std::sort(names.begin(), names.end());
    return names.isEmpty() ? code : capitalised(names.first());
}

QList<SupportedLanguage> buildSupportedLanguages()
{
    QList<SupportedLanguage> languages;
    for (const QString &code : codes())
        languages.append({code, displayName(code)});
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getEnglish(), status));
    // Without an ICU collator the list is still sorted, by a plain case-insensitive comparison.
    if (U_FAILURE(status) || !collator) {
        std::stable_sort(languages.begin(), languages.end(),
                         [](const auto &a, const auto &b) { return a.name.compare(b.name, Qt::CaseInsensitive) < 0; });
        return languages;
    }
    // Secondary strength ignores case but still tells accented letters apart.
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    // The input arrives in code order and the sort is stable, so names that compare equal stay
    // ordered by code.
    std::stable_sort(languages.begin(), languages.end(), [&](const SupportedLanguage &a, const SupportedLanguage &b) {
        UErrorCode compareStatus = U_ZERO_ERROR;
        return collator->compare(toIcu(a.name), toIcu(b.name), compareStatus) == UCOL_LESS;
    });
    return languages;
}

} // namespace

const QList<QString> &codes()
{
    static const QList<QString> all = [] {
        QList<QString> sorted = WhisperModel::languageCodes();
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }();
    return all;
}

bool isSupported(const QString &code)
{
    // Both iterators must come from the same list, which holds because codes() returns a reference
    // to one static object.
    static const QSet<QString> supported(codes().begin(), codes().end());
    return supported.contains(code);
}

QList<QString> tableNames(const QString &code)
{
    QList<QString> names;
    const QString name = WhisperModel::languageName(code);
    if (!name.isEmpty())
        names.append(name);
    for (const Alias &alias : aliases) {
        if (code == QLatin1String(alias.code))
            names.append(QString::fromUtf8(alias.name));
    }
    return names;
}

const QList<SupportedLanguage> &supportedLanguages()
{
    static const QList<SupportedLanguage> languages = buildSupportedLanguages();
    return languages;
}

std::optional<QString> transcriptionLanguage(const QList<QString> &reported)
{
    // Must come first: the checks below would pass on an empty list, and first() needs an element.
    if (reported.isEmpty())
        return std::nullopt;
    // A single unsupported code discards the whole answer, even when the others agree.
    if (!std::all_of(reported.begin(), reported.end(), isSupported))
        return std::nullopt;
    // "en", "en" gives "en"; "en", "de" falls through to "mul".
    if (std::all_of(reported.begin(), reported.end(), [&](const QString &code) { return code == reported.first(); }))
        return reported.first();
    return QStringLiteral("mul");
}

} // namespace vrell::WhisperLanguages
