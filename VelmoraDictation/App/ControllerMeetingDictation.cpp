/*
 * Gives the meeting side a narrow link to an account's dictation: it forwards questions and hooks
 * to the controller, and passes each stateChanged on as phaseChanged, so that signal can arrive
 * when the phase is the same as before.
 */
#include "ControllerMeetingDictation.h"

#include "App/ControllerDictation.h"
#include "Osmet/OsmetNarrationSession.h"

namespace vrell {

ControllerMeetingDictation::ControllerMeetingDictation(ControllerDictation &dictation, QObject *parent)
    : MeetingDictationLink(parent)
    , m_dictation(dictation)
{
    // The controller reports its phase among its other state.
    connect(&dictation, &AccountDictation::stateChanged, this, &MeetingDictationLink::phaseChanged);
}

bool ControllerMeetingDictation::canStartMeeting() const
{
    return m_dictation.controller().canStartMeeting();
}

bool ControllerMeetingDictation::isNarrationActive() const
{
    const OsmetNarrationSession *narration = m_dictation.osmetNarration();
    // No session and a finished one both read as false; a paused session counts as long as it is
    // still active.
    return narration && narration->isActive();
}

QString ControllerMeetingDictation::hotkeyDisplayName() const
{
    return m_dictation.hotkeyDisplayName();
}

void ControllerMeetingDictation::setMeetingHooks(MeetingCaptureHooks hooks)
{
    m_dictation.controller().setMeetingHooks(std::move(hooks));
}

} // namespace vrell
