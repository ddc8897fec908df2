/*
 * Formats dates through ICU from a skeleton, a bare list of wanted fields that the pattern
 * generator turns into the locale's own pattern. The public functions differ only in their
 * skeleton and share one helper, which falls back to Qt's short format when ICU reports a failure.
 */
#include "DateText.h"

#include "IcuSupport.h"

#include <memory>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

namespace vrell::DateText {
namespace {

icu::Locale icuLocale(const QLocale &locale)
{
    // Qt names this locale "C", which is no ICU language, so it is mapped by hand; others pass by
    // name, such as de_DE.
    if (locale.language() == QLocale::C)
        return icu::Locale("en_US_POSIX");
    return icu::Locale(locale.name().toLatin1().constData());
}

// The fields of an ICU skeleton in the locale's own order and words.
QString withSkeleton(const QDateTime &date, const QLocale &locale, const char16_t *skeleton)
{
    const icu::Locale where = icuLocale(locale);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> patterns(
        icu::DateTimePatternGenerator::createInstance(where, status));
    // Checked before the generator is used, since a failed creation may leave the pointer null.
    if (U_FAILURE(status))
        return locale.toString(date.toLocalTime(), QLocale::ShortFormat);
    const icu::UnicodeString pattern = patterns->getBestPattern(icu::UnicodeString(skeleton), status);
    icu::SimpleDateFormat format(pattern, where, status);
    // One check covers both calls above, because ICU functions do nothing once the status holds a
    // failure.
    if (U_FAILURE(status))
        return locale.toString(date.toLocalTime(), QLocale::ShortFormat);
    icu::UnicodeString text;
    format.format(UDate(date.toMSecsSinceEpoch()), text);
    return Icu::fromIcu(text);
}

} // namespace

QString abbreviatedWithShortTime(const QDateTime &date, const QLocale &locale)
{
    // Month abbreviated, the locale's preferred hour cycle, no seconds.
    return withSkeleton(date, locale, u"yMMMdjmm");
}

QString monthAndDay(const QDateTime &date, const QLocale &locale)
{
    return withSkeleton(date, locale, u"MMMd");
}

QString monthDayAndTime(const QDateTime &date, const QLocale &locale)
{
    // The j takes the locale's hour cycle: 9:30 AM in American English, 09:30 in German.
    return withSkeleton(date, locale, u"MMMdjmm");
}

QString abbreviatedDate(const QDateTime &date, const QLocale &locale)
{
    return withSkeleton(date, locale, u"yMMMd");
}

} // namespace vrell::DateText
