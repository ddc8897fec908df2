#pragma once

#include "Meetings/MeetingModels.h"
#include "Meetings/MeetingSegment.h"

#include <QList>
#include <QMap>
#include <QString>

namespace vrell {

// Decides whether the transcript really shows an action item's owner taking
// the task on, and whether its due text is really said in the evidence. It
// only confirms (with the roster's own name and key), keeps the due wording
// exactly as the evidence writes it, or clears: an owner that is not
// confirmed leaves the item without one and unbacked. Pure and thread-safe.
namespace OwnerGrounding {

// Each item grounded on its own, in the same order.
QList<MeetingActionItem> ground(const QList<MeetingActionItem> &items, const QList<MeetingSegment> &segments,
                                const QMap<QString, QString> &roster);

// The grounded copy of one item: always `grounded` or `unbacked`.
MeetingActionItem ground(const MeetingActionItem &item, const QList<MeetingSegment> &segments,
                         const QMap<QString, QString> &roster);

} // namespace OwnerGrounding

} // namespace vrell
