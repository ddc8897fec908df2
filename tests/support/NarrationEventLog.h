#pragma once

#include <QList>
#include <QStringList>
#include <QVariantMap>

namespace vrell::testing {

// What a narration emitted, or a bridge connection received, in order.
struct NarrationEventLog {
    // The "event" names in order; lines without one (replies) are skipped.
    QStringList names() const;
    // The latest event of that name, or an empty map.
    QVariantMap last(const QString &name) const;
    // The "segment" dictionaries of the segment events.
    QList<QVariantMap> segments() const;

    QList<QVariantMap> lines;
};

} // namespace vrell::testing
