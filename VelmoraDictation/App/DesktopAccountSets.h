#pragma once

#include "App/AccountSetFactory.h"
#include "App/PanelDictationIndicator.h"
#include "App/Sleeper.h"
#include "App/SoundCuePlayer.h"
#include "Integrations/QuorinSpeech.h"
#include "Osmet/NarrationClock.h"
#include "UI/Indicator/IndicatorTimers.h"
#include "UI/Indicator/RecordingIndicatorPanel.h"

namespace vrell {

class Clock;
class Desktop;
class DisplayAccessibility;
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
    std::unique_ptr<MeetingNotesHub> makeMeetings(const QString &userID, SettingsStore &settings,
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
    UnconnectedQuorinSpeech m_quorin;
    MonotonicNarrationClock m_narrationClock;
};

} // namespace vrell
