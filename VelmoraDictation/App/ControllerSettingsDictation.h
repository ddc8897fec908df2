/*
 * Declares the settings window's view of a dictation controller, a set of overrides over three
 * borrowed references. State is read by polling the getters after the base class's stateChanged,
 * and changes go out through the action methods. The object holds no settings or phase itself, so
 * it cannot disagree with the controller.
 */
#pragma once

#include "UI/Settings/SettingsDictation.h"

namespace vrell {

// Forward declarations are enough for the references below. ControllerDictation.h includes this
// header, so including it here in turn would make a cycle.
class ControllerDictation;
class DictationController;
class KeyboardLayout;

// A dictation controller as the settings window sees it.
class ControllerSettingsDictation final : public SettingsDictation {
    Q_OBJECT

public:
    // `owner` must outlive this object; it owns the controller.
    ControllerSettingsDictation(ControllerDictation &owner, DictationController &controller,
                                const KeyboardLayout &keyboardLayout);

    SettingsStore &settings() const override;
    HistoryStore &history() const override;

    // Returned by value, so a caller's copy stays as it was when the controller moves on to
    // another phase.
    DictationPhase phase() const override;
    std::optional<QString> statusMessage() const override;
    QString lastTranscription() const override;
    bool lastDeliveryNeedsCopy() const override;
    bool showSettingsStopBanner() const override;
    float recorderLevel() const override;

    TranscriberState transcriberState() const override;
    bool isPreparingModel() const override;
    bool modelIsDownloaded() const override;
    bool usesSpeechHost() const override;
    bool canChangeRecognition() const override;
    QCoro::Task<void> prepareModel() override;
    bool changeRecognition(RecognitionMode mode, const std::optional<QString> &languageCode) override;
    void useBundledSpeech() override;
    QCoro::Task<void> checkSpeechHost(QString path) override;
    QCoro::Task<void> connectSpeechHost(QString path, bool install) override;

    bool shortcutIsActive() const override;
    std::optional<QString> shortcutError() const override;
    // There is no preview mode that would keep the shortcuts off.
    bool allowGlobalShortcuts() const override { return true; }
    bool startListening() override;
    bool canChangeShortcuts() const override;
    bool isCapturingShortcut() const override;
    void setCapturingShortcut(bool capturing) override;
    void updateHotkey(const Hotkey &hotkey) override;
    bool updateMeetingHotkey(const Hotkey &hotkey) override;
    bool dictationKeyMustBeChord() const override;
    QString displayName(const Hotkey &hotkey) const override;

private:
    // None of the three is owned. The owner destroys this object before its controller, which
    // keeps the first two valid for the whole lifetime.
    ControllerDictation &m_owner;
    DictationController &m_controller;
    const KeyboardLayout &m_keyboardLayout;
};

} // namespace vrell
