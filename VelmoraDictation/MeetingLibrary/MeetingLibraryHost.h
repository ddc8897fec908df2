#pragma once

#include "Meetings/MeetingModels.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace vrell {

// What the library actions read of the meeting notes coordinator that owns
// them, and what they publish through it. Main thread only.
class MeetingLibraryHost {
public:
    virtual ~MeetingLibraryHost() = default;

    // Not torn down and its account still signed in.
    virtual bool isLive() const = 0;
    // Changes whenever results still pending must be dropped.
    virtual QUuid epoch() const = 0;
    virtual QString accountID() const = 0;
    // The meeting being recorded or finished, if any.
    virtual std::optional<QUuid> activeMeetingID() const = 0;
    // A summary run still working on the meeting will not apply its result.
    virtual void forgetSummaryOperation(const QUuid &meetingID) = 0;
    virtual void publishRecords(const QList<MeetingRecord> &records) = 0;
    virtual void setStatusMessage(const std::optional<QString> &message) = 0;
};

} // namespace vrell
