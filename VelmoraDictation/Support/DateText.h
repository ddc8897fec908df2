#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace vrell::DateText {

// A date as people read it in lists and exports: the abbreviated date (month
// name shortened, no weekday) and the time in hours and minutes, in the
// locale's own order and hour cycle ("Dec 17, 2026, 11:27 PM" in American
// English), in the local time zone. The C locale reads as POSIX English.
QString abbreviatedWithShortTime(const QDateTime &date, const QLocale &locale);
// The abbreviated month and the day only ("Mar 4" in American English).
QString monthAndDay(const QDateTime &date, const QLocale &locale);
// The abbreviated month, the day and the time in hours and minutes ("Mar 4,
// 9:30 AM" in American English).
QString monthDayAndTime(const QDateTime &date, const QLocale &locale);
// The abbreviated date without a time ("Mar 4, 2026" in American English).
QString abbreviatedDate(const QDateTime &date, const QLocale &locale);

} // namespace vrell::DateText
