#pragma once

#include "App/AccountSetFactory.h"
#include "App/PanelDictationIndicator.h"
#include "App/Sleeper.h"
#include "App/SoundCuePlayer.h"
#include "Integrations/ConnectedQuorinSpeech.h"
#include "LanguageModel/HelperLanguageModel.h"
#include "LanguageModel/LanguageModelHelperClient.h"
#include "MeetingCoach/MeetingCoachTimers.h"
#include "MeetingNotes/MeetingNotesHub.h"
#include "Osmet/NarrationClock.h"
#include "UI/Indicator/IndicatorTimers.h"
#include "UI/Indicator/RecordingIndicatorPanel.h"

#include <QPointer>
#include <vector>

namespace vrell {

class CalendarStoreQueue;
class Clock;
class Desktop;
class DisplayAccessibility;
class LanguageModelDownload;
class LocalMeetingCoachModel;
class LocalMeetingSummaryModel;
class Permissions;

// Builds each account's dictation controller over the desktop's services
// (keyboard and focus, the microphone, the clipboard, accessibility) and the
// recording indicator, which all controllers share, and each account's
// meeting notes coordinator with its own indicator.
class DesktopAccountSets final : public AccountSetFactory {
public:
    static constexpr std::chrono::milliseconds watcherCoalescing{100};
    // Seconds a call application must use the microphone before notes are
    // offered, and may pause before its call counts as ended.
    static constexpr double callStartDebounce = 3.0;
    static constexpr double callEndGrace = 20.0;

    // `desktop`, `clock` and `permissions` must outlive the factory. The
    // summaries, the coach and every preparation's download share
    // `languageModel`, so a failed download is what summaries report.
    DesktopAccountSets(Desktop &desktop, const Clock &clock, const Permissions &permissions,
                       const LanguageModelCache &languageModel = LanguageModelCache::standard());

    std::unique_ptr<AccountDictation> makeDictation(SettingsStore &settings, HistoryStore &history,
                                                    DiagnosticsRecorder &diagnostics,
                                                    AccountAuthorization authorization) override;
    std::unique_ptr<MeetingNotesHub> makeMeetings(const QString &userID, SettingsStore &settings,
                                                  AccountDictation &dictation,
                                                  AccountAuthorization authorization) override;

    // The desktop's accessibility display preferences, shared with the windows.
    const DisplayAccessibility &display() const;

private:
    // Whether any account's meeting is preparing, recording or finishing:
    // its engines then keep their share of the processors.
    bool meetingRecording() const;
    // The threads the application's engines at work keep from a summary: a
    // meeting's recogniser and detector, a dictation's recogniser. The coach
    // asks the summaries' helper, which answers one request at a time, so
    // it never computes beside a summary.
    int reservedEngineThreads() const;

    Desktop &m_desktop;
    const Clock &m_clock;
    const Permissions &m_permissions;
    EventLoopSleeper m_sleeper;
    ResourceSoundCuePlayer m_cues;
    QtIndicatorTimers m_timers;
    RecordingIndicatorPanel m_panel;
    PanelDictationIndicator m_indicator;
    ConnectedQuorinSpeech m_quorin;
    MonotonicNarrationClock m_narrationClock;
    // One on-device language model for every account's summaries and coach.
    LanguageModelHelperClient m_languageModelClient;
    HelperLanguageModel m_languageModel;
    std::shared_ptr<LocalMeetingSummaryModel> m_summaryModel;
    std::shared_ptr<LocalMeetingCoachModel> m_coachModel;
    // Fetched by every account's meeting preparation while it is missing.
    std::shared_ptr<LanguageModelDownload> m_languageModelDownload;
    QtMeetingCoachTimers m_coachTimers;
    // Every account's meeting coordinator and dictation made so far; gone
    // ones are null.
    std::vector<QPointer<MeetingNotesHub>> m_meetings;
    std::vector<QPointer<AccountDictation>> m_dictations;
    // Every account's calendar links and reminders, made on first use.
    std::shared_ptr<CalendarStoreQueue> m_calendarStore;
};

} // namespace vrell
