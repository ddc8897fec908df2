#pragma once

#include "MeetingSummaryContext.h"
#include "Meetings/MeetingModels.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vrell {

// How far a summary run has come.
struct MeetingSummaryProgress {
    enum class Stage { preparing, part, merge, checking, finished };

    Stage stage = Stage::preparing;
    // For `part` and `merge`: the steps done and the steps in all.
    int completed = 0;
    int total = 0;

    friend bool operator==(const MeetingSummaryProgress &, const MeetingSummaryProgress &) = default;
};

// Writes the notes of one finished meeting.
class MeetingSummarizer {
public:
    virtual ~MeetingSummarizer() = default;

    // `language` absent: the summarizer chooses. `progress` runs on the main
    // thread. Throws MeetingSummaryError, or CancelledError once `context`
    // is no longer current.
    virtual QCoro::Task<MeetingNotes> notes(QList<MeetingSegment> segments, QMap<QString, QString> roster,
                                            std::optional<QString> language, MeetingSummaryContext context,
                                            std::function<void(const MeetingSummaryProgress &)> progress) = 0;
};

} // namespace vrell
