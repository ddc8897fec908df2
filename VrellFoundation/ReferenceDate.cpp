/*
 * Converts dates to and from seconds since the reference; earlier dates give negative numbers.
 */
#include "ReferenceDate.h"

#include <cmath>

namespace vrell::ReferenceDate {

double secondsSinceReference(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0 - double(unixSecondsAtReference);
}

QDateTime fromSecondsSinceReference(double seconds)
{
    const double unixMilliseconds = (seconds + double(unixSecondsAtReference)) * 1000.0;
    // Rounds to the nearest millisecond: 0.5 gives 978307200500.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(unixMilliseconds)), Qt::UTC);
}

} // namespace vrell::ReferenceDate
