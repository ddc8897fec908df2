#pragma once

#include "Dictation/DictationPhase.h"
#include "Hotkey/Hotkey.h"
#include "RecognitionMode.h"
#include "TranscriberState.h"

#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vrell {

class HistoryStore;
class SettingsStore;

// What the settings window shows of a dictation controller and asks of it.
// Main thread only; stateChanged() follows every change of what it reports
// (the settings store and the history report their own changes).
class SettingsDictation : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual SettingsStore &settings() const = 0;
    virtual HistoryStore &history() const = 0;

    // The session.
    virtual DictationPhase phase() const = 0;
    virtual std::optional<QString> statusMessage() const = 0;
    virtual QString lastTranscription() const = 0;
    virtual bool lastDeliveryNeedsCopy() const = 0;
    virtual bool showSettingsStopBanner() const = 0;
    // The microphone's level while recording, 0...1.
    virtual float recorderLevel() const = 0;

    // The engine and its model.
    virtual TranscriberState transcriberState() const = 0;
    virtual bool isPreparingModel() const = 0;
    virtual bool modelIsDownloaded() const = 0;
    virtual bool usesSpeechHost() const = 0;
    virtual bool canChangeRecognition() const = 0;
    virtual QCoro::Task<void> prepareModel() = 0;
    // False when refused or the language is not supported.
    virtual bool changeRecognition(RecognitionMode mode, const std::optional<QString> &languageCode) = 0;
    virtual void useBundledSpeech() = 0;
    // Both throw UserFacingError with the text to show when refused or failed.
    virtual QCoro::Task<void> checkSpeechHost(QString path) = 0;
    virtual QCoro::Task<void> connectSpeechHost(QString path, bool install) = 0;

    // The dictation key's listener and the shortcuts.
    virtual bool shortcutIsActive() const = 0;
    virtual std::optional<QString> shortcutError() const = 0;
    virtual bool allowGlobalShortcuts() const = 0;
    virtual bool startListening() = 0;
    virtual bool canChangeShortcuts() const = 0;
    virtual bool isCapturingShortcut() const = 0;
    virtual void setCapturingShortcut(bool capturing) = 0;
    virtual void updateHotkey(const Hotkey &hotkey) = 0;
    virtual bool updateMeetingHotkey(const Hotkey &hotkey) = 0;
    // Where the session can bind only a modifier with a key (Wayland) and
    // refuses any other dictation key.
    virtual bool dictationKeyMustBeChord() const = 0;
    // A key's name on the current keyboard layout.
    virtual QString displayName(const Hotkey &hotkey) const = 0;

signals:
    void stateChanged();
};

} // namespace vrell
