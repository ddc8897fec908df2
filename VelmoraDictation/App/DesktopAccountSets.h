#pragma once

#include "App/AccountSetFactory.h"
#include "App/PanelDictationIndicator.h"
#include "App/Sleeper.h"
#include "App/SoundCuePlayer.h"
#include "Integrations/QuorinSpeech.h"
#include "Platform/AtspiAccessibility.h"
#include "Platform/ClipboardPasteboard.h"
#include "Platform/LinuxDisplayAccessibility.h"
#include "Platform/PulseAudioInput.h"
#include "Platform/SyntheticEventLedger.h"
#include "Platform/X11InputIdleTime.h"
#include "Platform/X11InputWatch.h"
#include "Platform/X11KeyEventPoster.h"
#include "Platform/X11KeyEventSource.h"
#include "Platform/X11Workspace.h"
#include "Platform/XkbKeyboardLayout.h"
#include "UI/Indicator/IndicatorTimers.h"
#include "UI/Indicator/RecordingIndicatorPanel.h"

namespace vrell {

class Clock;
class Permissions;

// The compute application's shared speech before that integration exists:
// no connection file is accepted, so dictation keeps its own engines.
class UnconnectedQuorinSpeech final : public QuorinSpeech {
public:
    QString connectionIdentity(const QString &path) override;
    std::shared_ptr<QuorinSpeechClient> makeClient(const QString &path, const QString &identity, const QString &epoch,
                                                   AccessCheck check) override;
    std::shared_ptr<Transcriber> makeTranscriber(std::shared_ptr<QuorinSpeechClient> client, RecognitionMode mode,
                                                 std::optional<QString> languageCode) override;
};

// Builds each account's dictation controller over this desktop's services
// (X11 keyboard and focus, PulseAudio, the clipboard, AT-SPI and the
// recording indicator), which all controllers share. Meeting notes are not
// part of the application yet.
class DesktopAccountSets final : public AccountSetFactory {
public:
    // `clock` and `permissions` must outlive the factory.
    DesktopAccountSets(const Clock &clock, const Permissions &permissions);

    std::unique_ptr<AccountDictation> makeDictation(SettingsStore &settings, HistoryStore &history,
                                                    DiagnosticsRecorder &diagnostics,
                                                    AccountAuthorization authorization) override;
    std::unique_ptr<MeetingNotes> makeMeetings(const QString &userID, SettingsStore &settings,
                                               AccountDictation &dictation,
                                               AccountAuthorization authorization) override;

    // The desktop's accessibility display preferences, shared with the windows.
    const DisplayAccessibility &display() const { return m_display; }

private:
    const Clock &m_clock;
    const Permissions &m_permissions;
    SyntheticEventLedger m_ledger;
    PulseAudioInput m_audio;
    ClipboardPasteboard m_pasteboard;
    X11KeyEventSource m_keyEvents;
    X11KeyEventPoster m_poster;
    X11Workspace m_workspace;
    AtspiAccessibility m_accessibility;
    X11InputWatch m_inputWatch;
    XkbKeyboardLayout m_keyboardLayout;
    EventLoopSleeper m_sleeper;
    QtSoundCuePlayer m_cues;
    QtIndicatorTimers m_timers;
    X11InputIdleTime m_idleTime;
    LinuxDisplayAccessibility m_display;
    RecordingIndicatorPanel m_panel;
    PanelDictationIndicator m_indicator;
    UnconnectedQuorinSpeech m_quorin;
};

} // namespace vrell
