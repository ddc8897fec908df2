#pragma once

#include "App/AccountSetFactory.h"
#include "App/PanelDictationIndicator.h"
#include "App/Sleeper.h"
#include "App/SoundCuePlayer.h"
#include "Integrations/ConnectedQuorinSpeech.h"
#include "Osmet/NarrationClock.h"
#include "UI/Indicator/IndicatorTimers.h"
#include "UI/Indicator/RecordingIndicatorPanel.h"

namespace vrell {

class Clock;
class Desktop;
class DisplayAccessibility;
class Permissions;

// Builds each account's dictation controller over the desktop's services
// (keyboard and focus, the microphone, the clipboard, accessibility) and the
// recording indicator, which all controllers share. Meeting notes are not
// part of the application yet.
class DesktopAccountSets final : public AccountSetFactory {
public:
    // `desktop`, `clock` and `permissions` must outlive the factory.
    DesktopAccountSets(Desktop &desktop, const Clock &clock, const Permissions &permissions);

    std::unique_ptr<AccountDictation> makeDictation(SettingsStore &settings, HistoryStore &history,
                                                    DiagnosticsRecorder &diagnostics,
                                                    AccountAuthorization authorization) override;
    std::unique_ptr<MeetingNotes> makeMeetings(const QString &userID, SettingsStore &settings,
                                               AccountDictation &dictation,
                                               AccountAuthorization authorization) override;

    // The desktop's accessibility display preferences, shared with the windows.
    const DisplayAccessibility &display() const;

private:
    Desktop &m_desktop;
    const Clock &m_clock;
    const Permissions &m_permissions;
    EventLoopSleeper m_sleeper;
    QtSoundCuePlayer m_cues;
    QtIndicatorTimers m_timers;
    RecordingIndicatorPanel m_panel;
    PanelDictationIndicator m_indicator;
    ConnectedQuorinSpeech m_quorin;
    MonotonicNarrationClock m_narrationClock;
};

} // namespace vrell
