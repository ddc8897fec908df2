/*
 * Orders version strings by walking both at once, cut into runs of digits and runs of other
 * characters. The first unequal pair of runs decides; if none differs, the string with text left
 * over counts as newer.
 */
#include "AgentIntegrationVersion.h"

namespace vrell::AgentIntegrationVersion {
namespace {

// The run of digits or of other characters that starts at `position`.
QStringView runAt(const QString &text, qsizetype position)
{
    const bool digits = text.at(position).isDigit();
    qsizetype end = position;
    while (end < text.size() && text.at(end).isDigit() == digits)
        ++end;
    return QStringView(text).mid(position, end - position);
}

// Compares digit runs as text, without converting them, so a long run cannot overflow. Once
// leading zeros are gone, the longer run is the larger number.
int compareNumbers(QStringView left, QStringView right)
{
    while (left.size() > 1 && left.front() == QLatin1Char('0'))
        left = left.mid(1);
    while (right.size() > 1 && right.front() == QLatin1Char('0'))
        right = right.mid(1);
    if (left.size() != right.size())
        return left.size() < right.size() ? -1 : 1;
    return left.compare(right);
}

int compareVersions(const QString &left, const QString &right)
{
    qsizetype leftAt = 0;
    qsizetype rightAt = 0;
    while (leftAt < left.size() && rightAt < right.size()) {
        const QStringView leftRun = runAt(left, leftAt);
        const QStringView rightRun = runAt(right, rightAt);
        const bool numbers = leftRun.front().isDigit() && rightRun.front().isDigit();
        const int order = numbers ? compareNumbers(leftRun, rightRun) : leftRun.compare(rightRun);
        if (order != 0)
            return order;
        leftAt += leftRun.size();
        rightAt += rightRun.size();
    }
    // Gives 1, 0 or -1: "1.0" against "1.0.0" leaves ".0" on the right, so the left one is older.
    return (left.size() - leftAt > 0) - (right.size() - rightAt > 0);
}

} // namespace

bool isNewer(const QString &version, const QString &other)
{
    return compareVersions(version, other) > 0;
}

} // namespace vrell::AgentIntegrationVersion
