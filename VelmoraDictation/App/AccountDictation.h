#pragma once

#include "Dictation/DictationStage.h"
#include "Osmet/NarrationActivity.h"
#include "TranscriberState.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <functional>
#include <qcoro/qcorotask.h>

namespace vrell {

class HistoryStore;
class OsmetNarrationSession;
class SettingsDictation;
class SettingsStore;

// What the application shell needs of a dictation controller: its published
// state for the status item and menu, and the operations the shell calls on
// account changes, suspension, the workspace window and the update prompt.
// Main thread only; stateChanged() follows every change of what it reports.
class AccountDictation : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual DictationStage activity() const = 0;
    virtual TranscriberState transcriberState() const = 0;
    virtual bool isPreparingModel() const = 0;
    virtual QString lastTranscription() const = 0;
    virtual SettingsStore &settings() const = 0;
    virtual HistoryStore &history() const = 0;
    // Whether the hotkey's event tap exists and is enabled.
    virtual bool hotkeyTapEnabled() const = 0;
    // The dictation hotkey's name on the current keyboard layout.
    virtual QString hotkeyDisplayName() const = 0;
    virtual NarrationActivity narration() const = 0;
    virtual bool usesSpeechHost() const = 0;
    // Whether the current engine's model is already on disk.
    virtual bool modelIsDownloaded() const = 0;
    // The same controller as the settings window sees it.
    virtual SettingsDictation &settingsDictation() = 0;

    virtual bool startListening() = 0;
    virtual void endAuthenticatedSession() = 0;
    virtual void stopSessionForSettings() = 0;
    virtual QCoro::Task<void> prepareModel() = 0;
    // False (and no effect) while something needs the hotkey.
    virtual bool suspendForUpdatePrompt() = 0;
    // Gives the hotkey back after the prompt, listening again when it was on.
    virtual void endUpdatePrompt() = 0;
    // "Copy Last Dictation": the words waiting to be copied, else the last
    // text, onto the desktop's clipboard.
    virtual void copyLastDictation() = 0;
    virtual void finishNarration(const QString &reason) = 0;
    virtual void cancelNarration(const QString &reason) = 0;
    // The latest companion narration, active or not; for the bridge.
    virtual OsmetNarrationSession *osmetNarration() const = 0;
    // Throws BridgeError with the refusal, or the narration's start error.
    virtual void startOsmetNarration(const QUuid &id, std::function<void(const QVariantMap &)> event) = 0;
    virtual void setOnMeetingShortcut(std::function<void()> action) = 0;

signals:
    void stateChanged();
};

} // namespace vrell
