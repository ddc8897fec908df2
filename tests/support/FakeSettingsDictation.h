#pragma once

#include "AsyncEvent.h"
#include "FakeDesktop.h"
#include "UI/Settings/SettingsDesktop.h"
#include "UI/Settings/SettingsDictation.h"
#include "UI/Settings/SpeechHostPrompts.h"

#include <QList>
#include <QStringList>
#include <memory>
#include <optional>

namespace vrell::testing {

// Test double of a dictation controller as the settings window sees it:
// reports what the test sets (publish() tells the views) and records the
// window's calls. The shared-speech steps wait for `hostGate` when one is set.
class FakeSettingsDictation final : public SettingsDictation {
public:
    FakeSettingsDictation(SettingsStore &settings, HistoryStore &history);

    SettingsStore &settings() const override { return m_settings; }
    HistoryStore &history() const override { return m_history; }

    DictationPhase phase() const override { return currentPhase; }
    std::optional<QString> statusMessage() const override { return status; }
    QString lastTranscription() const override { return lastText; }
    bool lastDeliveryNeedsCopy() const override { return needsCopy; }
    bool showSettingsStopBanner() const override { return banner; }
    float recorderLevel() const override { return level; }

    TranscriberState transcriberState() const override { return state; }
    bool isPreparingModel() const override { return preparing; }
    bool modelIsDownloaded() const override { return downloaded; }
    bool usesSpeechHost() const override { return speechHost; }
    bool canChangeRecognition() const override { return recognitionChangeable; }
    QCoro::Task<void> prepareModel() override;
    bool changeRecognition(RecognitionMode mode, const std::optional<QString> &languageCode) override;
    void useBundledSpeech() override;
    QCoro::Task<void> checkSpeechHost(QString path) override;
    QCoro::Task<void> connectSpeechHost(QString path, bool install) override;

    bool shortcutIsActive() const override { return shortcutActive; }
    std::optional<QString> shortcutError() const override { return shortcutErrorText; }
    bool allowGlobalShortcuts() const override { return globalShortcutsAllowed; }
    bool startListening() override;
    bool canChangeShortcuts() const override { return shortcutsChangeable; }
    bool isCapturingShortcut() const override { return capturing; }
    void setCapturingShortcut(bool value) override;
    void updateHotkey(const Hotkey &hotkey) override;
    bool updateMeetingHotkey(const Hotkey &hotkey) override;
    bool dictationKeyMustBeChord() const override { return chordsOnly; }
    QString displayName(const Hotkey &hotkey) const override { return hotkey.displayName(layout); }

    // Tells the views that the state changed.
    void publish() { emit stateChanged(); }

    DictationPhase currentPhase = DictationPhase::idle();
    std::optional<QString> status;
    QString lastText;
    bool needsCopy = false;
    bool banner = false;
    float level = 0;
    TranscriberState state = TranscriberState::ready();
    bool preparing = false;
    bool downloaded = true;
    bool speechHost = false;
    bool recognitionChangeable = true;
    bool shortcutActive = true;
    std::optional<QString> shortcutErrorText;
    bool globalShortcutsAllowed = true;
    // What startListening() makes of shortcutActive, and answers.
    bool listensOnStart = true;
    bool shortcutsChangeable = true;
    bool capturing = false;
    // Like a Wayland session.
    bool chordsOnly = false;
    FakeKeyboardLayout layout;

    // The shared-speech steps' failures, and the gate they wait at.
    std::optional<QString> checkFailure;
    std::optional<QString> connectFailure;
    std::shared_ptr<AsyncEvent> hostGate;

    int modelPreparations = 0;
    int bundledSpeechUses = 0;
    int listenStarts = 0;
    QStringList hostCalls;
    QList<bool> captureChanges;
    QList<Hotkey> hotkeyUpdates;
    QList<Hotkey> meetingHotkeyUpdates;

private:
    SettingsStore &m_settings;
    HistoryStore &m_history;
};

// Test double of the desktop as the settings window sees it.
class FakeSettingsDesktop final : public SettingsDesktop {
public:
    PermissionStatus microphoneStatus() const override { return remembered(m_microphoneAnswer, microphone); }
    PermissionStatus accessibilityStatus() const override { return remembered(m_accessibilityAnswer, accessibility); }
    void recheckPermissions() override
    {
        ++permissionRechecks;
        m_microphoneAnswer.reset();
        m_accessibilityAnswer.reset();
    }
    void requestMicrophone(std::function<void()> done) override;
    bool asksTypingConsent() const override { return typingConsent; }
    void requestTypingAccess() override { ++typingAccessRequests; }
    void openSystemSettings(SystemSettingsPane pane) override { openedSettings.append(pane); }
    std::vector<AudioInputDevice> inputDevices() const override { return devices; }
    bool canUseLoginItem() const override { return loginItemUsable; }
    bool loginItemIsEnabled() const override { return loginItemEnabled; }
    bool setLoginItemEnabled(bool enabled) override;

    // What the desktop allows now.
    PermissionStatus microphone = PermissionStatus::Granted;
    PermissionStatus accessibility = PermissionStatus::Granted;
    // Like the real desktop, keep the first answers read until a recheck,
    // so that a change made meanwhile is seen only by one who rechecks.
    bool remembersAnswers = false;
    // What a microphone request leaves.
    PermissionStatus microphoneAfterRequest = PermissionStatus::Granted;
    std::vector<AudioInputDevice> devices;
    bool loginItemUsable = true;
    bool loginItemEnabled = false;
    bool loginItemFails = false;

    // As a Wayland desktop, whose portals ask for typing access themselves.
    bool typingConsent = false;
    int typingAccessRequests = 0;
    QList<SystemSettingsPane> openedSettings;
    int microphoneRequests = 0;
    int permissionRechecks = 0;

private:
    PermissionStatus remembered(std::optional<PermissionStatus> &answer, PermissionStatus now) const
    {
        if (!remembersAnswers)
            return now;
        if (!answer)
            answer = now;
        return *answer;
    }

    mutable std::optional<PermissionStatus> m_microphoneAnswer;
    mutable std::optional<PermissionStatus> m_accessibilityAnswer;
};

// Answers the connection flow's questions as the test sets them.
class FakeSpeechHostPrompts final : public SpeechHostPrompts {
public:
    std::optional<QString> chooseConnectionFile(QWidget *, bool install) override
    {
        prompts.append(install ? QStringLiteral("Prepare") : QStringLiteral("Connect"));
        return file;
    }
    bool confirmExperimentalSpeech(QWidget *) override
    {
        ++confirmations;
        return confirms;
    }

    std::optional<QString> file = QStringLiteral("/tmp/quorin-connection.json");
    bool confirms = true;
    QStringList prompts;
    int confirmations = 0;
};

} // namespace vrell::testing
