#pragma once

#include "CancellationToken.h"

#include <QString>
#include <QUuid>
#include <functional>
#include <qcoro/qcorotask.h>

namespace vrell {

// Tells a running summary whether it is still wanted.
struct MeetingSummaryContext {
    // Empty means there is no signed-in account and the run must stop.
    QString accountID;
    QUuid meetingID;
    QUuid operationID;
    // Whether the run is still the one wanted; callable from any thread and
    // may suspend.
    std::function<QCoro::Task<bool>()> isCurrent;

    // Throws CancelledError when `token` is cancelled (before or while asking),
    // the account is empty (without asking) or the run is no longer current.
    QCoro::Task<void> check(CancellationToken token) const;
};

} // namespace vrell
