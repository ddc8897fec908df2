/*
 * Asks ICU for a language's name in the reader's language, returning the tag unchanged when it
 * cannot be parsed or the language has no name.
 */
#include "LanguageDisplayNames.h"

#include "IcuSupport.h"

#include <unicode/locid.h>

namespace vrell::LanguageDisplayNames {

QString name(const QString &tag, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale language = icu::Locale::forLanguageTag(tag.toStdString(), status);
    if (U_FAILURE(status) || language.isBogus())
        return tag;
    const icu::Locale reader(locale.name().toUtf8().constData());
    icu::UnicodeString languageName;
    // The language is tested alone because a full name could still contain a translated region and
    // so hide that the language itself is unknown.
    language.getDisplayLanguage(reader, languageName);
    // Without a name ICU gives the code back.
    if (languageName.isEmpty() || Icu::fromIcu(languageName) == QString::fromLatin1(language.getLanguage()))
        return tag;
    icu::UnicodeString fullName;
    language.getDisplayName(reader, fullName);
    return Icu::fromIcu(fullName);
}

} // namespace vrell::LanguageDisplayNames
