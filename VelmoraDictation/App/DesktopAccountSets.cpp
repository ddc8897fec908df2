#include "DesktopAccountSets.h"

#include "App/ControllerDictation.h"
#include "MeetingNotes/MeetingNotesHub.h"
#include "Osmet/OsmetNarration.h"
#include "Platform/Desktop.h"
#include "UI/MeetingNotes/MeetingCoachBubble.h"

namespace vrell {

QString UnconnectedQuorinSpeech::connectionIdentity(const QString &)
{
    throw QuorinComputeConnectionError::notAConnection();
}

std::shared_ptr<QuorinSpeechClient> UnconnectedQuorinSpeech::makeClient(const QString &, const QString &,
                                                                        const QString &, AccessCheck)
{
    throw QuorinSpeechError::unavailable();
}

std::shared_ptr<Transcriber> UnconnectedQuorinSpeech::makeTranscriber(std::shared_ptr<QuorinSpeechClient>,
                                                                      RecognitionMode, std::optional<QString>)
{
    throw QuorinSpeechError::unavailable();
}

DesktopAccountSets::DesktopAccountSets(Desktop &desktop, const Clock &clock, const Permissions &permissions)
    : m_desktop(desktop)
    , m_clock(clock)
    , m_permissions(permissions)
    , m_panel(IndicatorPanelServices{clock, m_timers, desktop.inputIdleTime(), desktop.displayAccessibility(), nullptr,
                                     [&display = desktop.displayAccessibility()](const MeetingCoachBubbleState &state,
                                                                                 std::function<void()> stop) {
                                         return new MeetingCoachBubble(state, std::move(stop), display.options());
                                     }})
    , m_indicator(m_panel)
{
}

const DisplayAccessibility &DesktopAccountSets::display() const
{
    return m_desktop.displayAccessibility();
}

std::unique_ptr<AccountDictation> DesktopAccountSets::makeDictation(SettingsStore &settings, HistoryStore &history,
                                                                    DiagnosticsRecorder &diagnostics,
                                                                    AccountAuthorization authorization)
{
    DictationPlatform platform{m_desktop.audioInput(),
                               m_desktop.pasteboard(),
                               m_desktop.keyEvents(),
                               m_desktop.keyPoster(),
                               m_desktop.workspace(),
                               m_desktop.accessibility(),
                               m_permissions,
                               m_desktop.inputWatch(),
                               m_desktop.keyboardLayout(),
                               diagnostics,
                               m_clock,
                               m_sleeper,
                               m_cues,
                               m_indicator,
                               m_quorin,
                               [this](OsmetNarrationSetup setup) {
                                   return std::make_unique<OsmetNarration>(std::move(setup), m_narrationClock);
                               }};
    return std::make_unique<ControllerDictation>(settings, history, std::move(platform), std::move(authorization));
}

std::unique_ptr<MeetingNotesHub> DesktopAccountSets::makeMeetings(const QString &, SettingsStore &, AccountDictation &,
                                                                  AccountAuthorization)
{
    return nullptr;
}

} // namespace vrell
