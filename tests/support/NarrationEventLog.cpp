/*
 * Filters the recorded lines by their "event" value, without changing `lines`.
 */
#include "NarrationEventLog.h"

namespace vrell::testing {

QStringList NarrationEventLog::names() const
{
    QStringList result;
    for (const QVariantMap &line : lines)
        if (line.contains(QStringLiteral("event")))
            result.append(line.value(QStringLiteral("event")).toString());
    return result;
}

QVariantMap NarrationEventLog::last(const QString &name) const
{
    // Searched from the end, so of two events with one name the later is returned.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (line->value(QStringLiteral("event")) == name)
            return *line;
    return {};
}

QList<QVariantMap> NarrationEventLog::segments() const
{
    QList<QVariantMap> result;
    // A segment event that lacks a "segment" map still adds an empty one, so the count matches the
    // events.
    for (const QVariantMap &line : lines)
        if (line.value(QStringLiteral("event")) == QStringLiteral("segment"))
            result.append(line.value(QStringLiteral("segment")).toMap());
    return result;
}

} // namespace vrell::testing
