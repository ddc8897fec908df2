/*
 * Lets the settings pages be drawn without a speech model, a microphone or real permissions.
 * StandInDictation plays the dictation controller and StandInDesktop the desktop; both answer from
 * constants and from public fields that a scene sets. Requests change none of those fields, so a
 * page looks the same after a button is pressed. The exception is the two stores, which belong to
 * the caller and are handed on as they are.
 */
#pragma once

#include "Support/HistoryStore.h"
#include "Support/SettingsStore.h"
#include "UI/Settings/SettingsDesktop.h"
#include "UI/Settings/SettingsDictation.h"

namespace vrell {

// A controller standing still in the state a scene sets.
class StandInDictation final : public SettingsDictation {
public:
    // Keeps references only: both stores must outlive this object.
    StandInDictation(SettingsStore &settings, HistoryStore &history)
        : m_settings(settings)
        , m_history(history)
    {
    }

    // Gives out the caller's store itself although the method is const, so what a page changes
    // there is really changed.
    SettingsStore &settings() const override { return m_settings; }
    HistoryStore &history() const override { return m_history; }
    DictationPhase phase() const override { return DictationPhase::idle(); }
    std::optional<QString> statusMessage() const override { return status; }
    QString lastTranscription() const override { return QStringLiteral("Send the draft to Priya before noon."); }
    // Follows `status`: a scene that sets any message also gets the state in which the last text
    // needs copying.
    bool lastDeliveryNeedsCopy() const override { return status.has_value(); }
    bool showSettingsStopBanner() const override { return banner; }
    float recorderLevel() const override { return 0; }
    TranscriberState transcriberState() const override { return state; }
    bool isPreparingModel() const override { return false; }
    bool modelIsDownloaded() const override { return downloaded; }
    bool usesSpeechHost() const override { return false; }
    bool canChangeRecognition() const override { return true; }
    QCoro::Task<void> prepareModel() override { co_return; }
    // Refuses every change, although canChangeRecognition() says that changes are possible.
    bool changeRecognition(RecognitionMode, const std::optional<QString> &) override { return false; }
    void useBundledSpeech() override { }
    QCoro::Task<void> checkSpeechHost(QString) override { co_return; }
    QCoro::Task<void> connectSpeechHost(QString, bool) override { co_return; }
    bool shortcutIsActive() const override { return listening; }
    std::optional<QString> shortcutError() const override { return std::nullopt; }
    bool allowGlobalShortcuts() const override { return true; }
    // Reports `listening` without altering it, so a scene with it false shows an inactive shortcut
    // that also fails to start.
    bool startListening() override { return listening; }
    bool canChangeShortcuts() const override { return true; }
    bool isCapturingShortcut() const override { return false; }
    void setCapturingShortcut(bool) override { }
    void updateHotkey(const Hotkey &) override { }
    bool updateMeetingHotkey(const Hotkey &) override { return false; }
    bool dictationKeyMustBeChord() const override { return false; }
    QString displayName(const Hotkey &hotkey) const override
    {
        // The modifiers' symbols, then the key. A key without a fixed name is written "M" whatever
        // its code, so two such hotkeys with the same modifiers look alike.
        return Hotkey::modifierSymbols(hotkey.modifiers)
            + Hotkey::fixedKeyName(hotkey.keyCode).value_or(QStringLiteral("M"));
    }

    std::optional<QString> status;
    bool banner = false;
    bool listening = true;
    bool downloaded = false;
    TranscriberState state = TranscriberState::ready();

private:
    SettingsStore &m_settings;
    HistoryStore &m_history;
};

// A desktop with the microphone granted, one input device and no login item; only the
// accessibility permission can vary.
class StandInDesktop final : public SettingsDesktop {
public:
    PermissionStatus microphoneStatus() const override { return PermissionStatus::Granted; }
    PermissionStatus accessibilityStatus() const override { return accessibility; }
    void recheckPermissions() override { }
    // Calls back before returning, so the caller must be ready for `done` by then; an empty
    // function would throw.
    void requestMicrophone(std::function<void()> done) override { done(); }
    void openSystemSettings(SystemSettingsPane) override { }
    std::vector<AudioInputDevice> inputDevices() const override
    {
        return {{1, QStringLiteral("alsa_input.usb"), QStringLiteral("USB Microphone")}};
    }
    bool canUseLoginItem() const override { return false; }
    bool loginItemIsEnabled() const override { return false; }
    bool setLoginItemEnabled(bool) override { return false; }

    PermissionStatus accessibility = PermissionStatus::Granted;
};

} // namespace vrell
