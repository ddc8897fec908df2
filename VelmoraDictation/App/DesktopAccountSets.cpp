#include "DesktopAccountSets.h"

#include "App/ControllerDictation.h"
#include "App/MeetingNotes.h"

#include <QClipboard>
#include <QGuiApplication>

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

DesktopAccountSets::DesktopAccountSets(const Clock &clock, const Permissions &permissions)
    : m_clock(clock)
    , m_permissions(permissions)
    , m_pasteboard(*QGuiApplication::clipboard())
    , m_keyEvents(m_ledger, clock)
    , m_poster(m_ledger, clock)
    , m_inputWatch(m_ledger, clock, m_workspace)
    , m_panel(IndicatorPanelServices{clock, m_timers, m_idleTime, m_display, nullptr, {}})
    , m_indicator(m_panel)
{
}

std::unique_ptr<AccountDictation> DesktopAccountSets::makeDictation(SettingsStore &settings, HistoryStore &history,
                                                                    DiagnosticsRecorder &diagnostics,
                                                                    AccountAuthorization authorization)
{
    DictationPlatform platform{m_audio,       m_pasteboard, m_keyEvents,      m_poster,    m_workspace, m_accessibility,
                               m_permissions, m_inputWatch, m_keyboardLayout, diagnostics, m_clock,     m_sleeper,
                               m_cues,        m_indicator,  m_quorin,         {}};
    return std::make_unique<ControllerDictation>(settings, history, std::move(platform), std::move(authorization));
}

std::unique_ptr<MeetingNotes> DesktopAccountSets::makeMeetings(const QString &, SettingsStore &, AccountDictation &,
                                                               AccountAuthorization)
{
    return nullptr;
}

} // namespace vrell
