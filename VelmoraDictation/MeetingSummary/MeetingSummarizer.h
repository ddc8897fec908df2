#pragma once

#include "CancellationToken.h"
#include "MeetingSummaryContext.h"
#include "MeetingSummaryProgress.h"
#include "Meetings/MeetingModels.h"
#include "Meetings/MeetingSegment.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vrell {

// Writes the notes of a finished meeting: the meeting notes coordinator's
// seam to its summarizer.
class MeetingSummarizer {
public:
    // Awaited at every report, in order; callable from any thread.
    using ProgressReport = std::function<QCoro::Task<void>(MeetingSummaryProgress)>;

    virtual ~MeetingSummarizer() = default;

    // `transcript` is the record's segments in any order, `roster` its
    // speaker names, `language` the user's summary language setting. Throws
    // MeetingSummaryError, or CancelledError once `token` is cancelled or
    // `context` says the run is no longer wanted.
    virtual QCoro::Task<MeetingNotes> notes(QList<MeetingSegment> transcript, QMap<QString, QString> roster,
                                            std::optional<QString> language, MeetingSummaryContext context,
                                            ProgressReport progress, CancellationToken token) const = 0;
};

} // namespace vrell
