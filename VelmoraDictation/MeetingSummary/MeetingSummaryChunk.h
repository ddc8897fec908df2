#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace vrell {

// One request's worth of transcript.
struct MeetingSummaryChunk {
    // Rendered transcript lines in transcript order, none holding a line feed.
    QStringList lines;
    // The aliases of every segment with a line here: the only evidence a
    // draft of this chunk may cite.
    QSet<QString> evidenceIDs;

    friend bool operator==(const MeetingSummaryChunk &, const MeetingSummaryChunk &) = default;
};

} // namespace vrell
