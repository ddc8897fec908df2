#pragma once

#include "MeetingSummaryBudget.h"
#include "MeetingSummaryChunk.h"
#include "Meetings/MeetingSegment.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QUuid>
#include <optional>

namespace vrell {

// Cuts a finished transcript into chunks that each fit one extraction request
// within the budget. A long segment is split between characters (never inside
// one or inside a character reference) over lines with the same prefix.
namespace MeetingSummaryChunker {

// `segments` are the usable segments in transcript order; `aliases` maps each
// segment id to its evidence alias. Throws MeetingSummaryError: inputTooLarge
// when the budget leaves too little room or needs too many chunks, or a
// prefix or a single character cannot fit; invalidEvidence for a segment
// without an alias.
QList<MeetingSummaryChunk> chunks(const QList<MeetingSegment> &segments, const QMap<QString, QString> &roster,
                                  const QHash<QUuid, QString> &aliases, const std::optional<QString> &language,
                                  const MeetingSummaryBudget &budget);

// A time in seconds as transcript lines write it: the shortest text that
// reads back as the same number, with a fraction ("1.0", "12.5"), and in
// exponent form below 0.0001 ("1e-05").
QString secondsText(double seconds);

} // namespace MeetingSummaryChunker

} // namespace vrell
