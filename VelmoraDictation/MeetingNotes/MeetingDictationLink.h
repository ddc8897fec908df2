#pragma once

#include "Meetings/MeetingCaptureHooks.h"

#include <QObject>
#include <QString>

namespace vrell {

// What the meeting coordinator needs of its account's dictation controller.
// Main thread only; phaseChanged() follows every change of the dictation's
// phase.
class MeetingDictationLink : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // No dictation, narration, model preparation, shortcut capture or update
    // prompt holds the microphone or the shortcuts, and the account is signed in.
    virtual bool canStartMeeting() const = 0;
    // The companion application's narration is recording, paused or finishing.
    virtual bool isNarrationActive() const = 0;
    // The dictation hotkey as the user sees it.
    virtual QString hotkeyDisplayName() const = 0;
    virtual void setMeetingHooks(MeetingCaptureHooks hooks) = 0;

signals:
    void phaseChanged();
};

} // namespace vrell
