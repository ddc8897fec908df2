#pragma once

#include "MeetingNotes/MeetingDictationLink.h"

namespace vrell {

class ControllerDictation;

// An account's dictation controller as its meeting coordinator sees it.
class ControllerMeetingDictation final : public MeetingDictationLink {
    Q_OBJECT

public:
    // `dictation` must outlive this link.
    explicit ControllerMeetingDictation(ControllerDictation &dictation, QObject *parent = nullptr);

    bool canStartMeeting() const override;
    bool isNarrationActive() const override;
    QString hotkeyDisplayName() const override;
    void setMeetingHooks(MeetingCaptureHooks hooks) override;

private:
    ControllerDictation &m_dictation;
};

} // namespace vrell
