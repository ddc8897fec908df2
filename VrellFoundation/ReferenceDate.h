#pragma once

#include <QDateTime>

namespace vrell::ReferenceDate {

// Stored dates are seconds since 2001-01-01 00:00:00 UTC.
inline constexpr qint64 unixSecondsAtReference = 978307200;

double secondsSinceReference(const QDateTime &date);
QDateTime fromSecondsSinceReference(double seconds);

} // namespace vrell::ReferenceDate
