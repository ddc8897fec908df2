/*
 * Presents one DictationController to the application shell as an AccountDictation, mostly by
 * translating its state into the shell's smaller enums. The constructor builds the controller,
 * then a settings view over it, and passes the controller's stateChanged on as its own. The
 * queries here store no answer, so each reads the controller or the settings at the time of the
 * call, and a listener has to ask again after stateChanged.
 */
#include "ControllerDictation.h"

#include "Platform/KeyboardLayout.h"
#include "Support/SettingsStore.h"
#include "TranscriberFactory.h"

namespace vrell {

// Members initialise in the header's declaration order: the keyboard layout is bound before the
// platform is moved into the controller, and m_authorization exists before the controller is given
// it.
ControllerDictation::ControllerDictation(SettingsStore &settings, HistoryStore &history, DictationPlatform platform,
                                         AccountAuthorization authorization,
                                         DictationController::TranscriberMaker makeTranscriber)
    : m_settings(settings)
    , m_history(history)
    , m_keyboardLayout(platform.keyboardLayout)
    , m_authorization(std::move(authorization))
    , m_controller(std::make_unique<DictationController>(settings, history, std::move(makeTranscriber), m_authorization,
                                                         std::move(platform)))
    , m_settingsDictation(std::make_unique<ControllerSettingsDictation>(*this, *m_controller, m_keyboardLayout))
{
    connect(m_controller.get(), &DictationController::stateChanged, this, &AccountDictation::stateChanged);
}

ControllerDictation::~ControllerDictation() = default;

DictationStage ControllerDictation::activity() const
{
    const DictationPhase &phase = m_controller->phase();
    if (phase.is<DictationPhase::Recording>())
        return DictationStage::recording;
    if (phase.is<DictationPhase::Transcribing>())
        return DictationStage::transcribing;
    // A phase that is neither recording nor transcribing counts as idle for the shell.
    return DictationStage::idle;
}

bool ControllerDictation::hotkeyTapEnabled() const
{
    return m_controller->shortcuts().isListening();
}

QString ControllerDictation::hotkeyDisplayName() const
{
    return m_settings.hotkey().displayName(m_keyboardLayout);
}

NarrationActivity ControllerDictation::narration() const
{
    const OsmetNarrationSession *session = m_controller->osmetNarration();
    // A session object can exist without being active; it then reads as none, so paused is
    // reported only for an active session.
    if (!session || !session->isActive())
        return NarrationActivity::none;
    return session->state() == OsmetNarrationState::Paused ? NarrationActivity::paused : NarrationActivity::active;
}

bool ControllerDictation::modelIsDownloaded() const
{
    const auto &transcriber = m_controller->speech().transcriber();
    // Without a transcriber the answer is false, the same as for a model not yet downloaded.
    return transcriber && transcriber->modelIsDownloaded();
}

void ControllerDictation::finishNarration(const QString &reason)
{
    if (OsmetNarrationSession *session = m_controller->osmetNarration())
        session->finish(reason);
}

void ControllerDictation::cancelNarration(const QString &reason)
{
    if (OsmetNarrationSession *session = m_controller->osmetNarration())
        session->cancel(reason);
}

} // namespace vrell
