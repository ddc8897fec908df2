#pragma once

#include "Meetings/MeetingCoordinatorPhase.h"

#include <QObject>
#include <functional>
#include <qcoro/qcorotask.h>

namespace vrell {

// What the application shell needs of an account's meeting notes
// coordinator. Main thread only; phaseChanged() follows every phase change.
class MeetingNotesHub : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual MeetingCoordinatorPhase phase() const = 0;
    // Preparing, recording or finishing.
    bool isBusy() const
    {
        const auto current = phase();
        return current == MeetingCoordinatorPhase::preparing || current == MeetingCoordinatorPhase::recording
            || current == MeetingCoordinatorPhase::finishing;
    }
    virtual bool preparingModels() const = 0;
    virtual void cancelPreparation() = 0;

    // One-shot: stops all activity at once and starts saving an interrupted meeting.
    virtual void invalidate() = 0;
    // invalidate(), then waits for the clean-up, the model preparation and the store's queue.
    virtual QCoro::Task<void> shutdown() = 0;
    virtual void didWake() = 0;
    virtual void handleShortcut() = 0;
    virtual void requestManualStart(bool microphoneOnly) = 0;
    virtual void showConsent(bool focus) = 0;
    virtual void declineConsent() = 0;
    virtual void stop() = 0;
    virtual void setOnOpenMeetingNotes(std::function<void()> action) = 0;

signals:
    void phaseChanged();
};

} // namespace vrell
