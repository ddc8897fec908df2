#pragma once

#include "Platform/CapturedAudio.h"

#include <QString>
#include <QUuid>

namespace vrell {

// Who a meeting's capture belongs to and when its capture clock began: every
// chunk's start is the seconds since `epochHostTime`.
struct MeetingCaptureContext {
    QUuid sessionID;
    QString accountID;
    HostTime epochHostTime = 0;

    static MeetingCaptureContext startingNow(const QUuid &sessionID, const QString &accountID)
    {
        return {sessionID, accountID, hostTimeNow()};
    }

    // Negative when `hostTime` predates the epoch.
    double secondsSinceEpoch(HostTime hostTime) const
    {
        return hostTime >= epochHostTime ? double(hostTime - epochHostTime) / 1e9
                                         : -double(epochHostTime - hostTime) / 1e9;
    }

    friend bool operator==(const MeetingCaptureContext &, const MeetingCaptureContext &) = default;
};

} // namespace vrell
