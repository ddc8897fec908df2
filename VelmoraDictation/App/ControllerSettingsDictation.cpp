/*
 * Answers the settings window's questions and carries out its actions for one dictation
 * controller, holding nothing but references. The stores, model state and speech host are read
 * through the owner, so the window and the application shell get the same answers. The rest goes
 * to the controller or to its speech, shortcut and recorder parts. Changes come back through
 * stateChanged, after which the window reads the values again.
 */
#include "ControllerSettingsDictation.h"

#include "ControllerDictation.h"

namespace vrell {

ControllerSettingsDictation::ControllerSettingsDictation(ControllerDictation &owner, DictationController &controller,
                                                         const KeyboardLayout &keyboardLayout)
    : m_owner(owner)
    , m_controller(controller)
    , m_keyboardLayout(keyboardLayout)
{
    // The owner is still inside its own constructor at this point, so only a reference to it may
    // be kept here. The controller is already complete, which is why the signal is taken from it
    // and not from the owner.
    connect(&m_controller, &DictationController::stateChanged, this, &SettingsDictation::stateChanged);
}

SettingsStore &ControllerSettingsDictation::settings() const
{
    return m_owner.settings();
}

HistoryStore &ControllerSettingsDictation::history() const
{
    return m_owner.history();
}

DictationPhase ControllerSettingsDictation::phase() const
{
    return m_controller.phase();
}

std::optional<QString> ControllerSettingsDictation::statusMessage() const
{
    return m_controller.statusMessage();
}

QString ControllerSettingsDictation::lastTranscription() const
{
    return m_controller.lastTranscription();
}

bool ControllerSettingsDictation::lastDeliveryNeedsCopy() const
{
    return m_controller.lastDeliveryNeedsCopy();
}

bool ControllerSettingsDictation::showSettingsStopBanner() const
{
    return m_controller.showSettingsStopBanner();
}

float ControllerSettingsDictation::recorderLevel() const
{
    // Read from the recorder at each call; nothing here stores or smooths the level.
    return m_controller.recorder().level();
}

TranscriberState ControllerSettingsDictation::transcriberState() const
{
    return m_owner.transcriberState();
}

bool ControllerSettingsDictation::isPreparingModel() const
{
    return m_owner.isPreparingModel();
}

bool ControllerSettingsDictation::modelIsDownloaded() const
{
    // The owner also covers the case of no transcriber, answering false, so that test is not
    // repeated here.
    return m_owner.modelIsDownloaded();
}

bool ControllerSettingsDictation::usesSpeechHost() const
{
    return m_owner.usesSpeechHost();
}

bool ControllerSettingsDictation::canChangeRecognition() const
{
    return m_controller.speech().canChange();
}

QCoro::Task<void> ControllerSettingsDictation::prepareModel()
{
    return m_controller.speech().prepareModel();
}

bool ControllerSettingsDictation::changeRecognition(RecognitionMode mode, const std::optional<QString> &languageCode)
{
    return m_controller.speech().changeRecognition(mode, languageCode);
}

void ControllerSettingsDictation::useBundledSpeech()
{
    m_controller.speech().useBundledSpeech();
}

QCoro::Task<void> ControllerSettingsDictation::checkSpeechHost(QString path)
{
    // The path is this function's own copy, so it can be moved into the task and does not depend
    // on the caller's string while the task waits.
    return m_controller.speech().checkSpeechHost(std::move(path));
}

QCoro::Task<void> ControllerSettingsDictation::connectSpeechHost(QString path, bool install)
{
    return m_controller.speech().connectSpeechHost(std::move(path), install);
}

bool ControllerSettingsDictation::shortcutIsActive() const
{
    // Not the question the shell asks: the owner's hotkeyTapEnabled reads isListening, while this
    // reads isActive.
    return m_controller.shortcuts().isActive();
}

std::optional<QString> ControllerSettingsDictation::shortcutError() const
{
    return m_controller.shortcuts().error();
}

bool ControllerSettingsDictation::startListening()
{
    return m_controller.startListening();
}

bool ControllerSettingsDictation::canChangeShortcuts() const
{
    return m_controller.canChangeShortcuts();
}

bool ControllerSettingsDictation::isCapturingShortcut() const
{
    return m_controller.shortcuts().isCapturing();
}

void ControllerSettingsDictation::setCapturingShortcut(bool capturing)
{
    // Goes through the controller and not straight to the shortcuts, although isCapturingShortcut
    // reads the state from there.
    m_controller.setCapturingShortcut(capturing);
}

void ControllerSettingsDictation::updateHotkey(const Hotkey &hotkey)
{
    m_controller.updateHotkey(hotkey);
}

bool ControllerSettingsDictation::updateMeetingHotkey(const Hotkey &hotkey)
{
    return m_controller.updateMeetingHotkey(hotkey);
}

bool ControllerSettingsDictation::dictationKeyMustBeChord() const
{
    return m_controller.shortcuts().needsChord();
}

QString ControllerSettingsDictation::displayName(const Hotkey &hotkey) const
{
    // Uses the same layout as the owner's hotkeyDisplayName, so a shortcut is named alike in the
    // window and in the shell.
    return hotkey.displayName(m_keyboardLayout);
}

} // namespace vrell
