#pragma once

#include "Osmet/OsmetNarrationSession.h"

#include <QObject>
#include <functional>
#include <memory>

namespace vrell {

class AuthorizationProvider;
class OsmetAudioCapture;
class Permissions;
class SettingsStore;
class SpeechSource;

// Hosts the narrations Velmora Osmet drives, one at a time, on the dictation
// recorder and engine: refuses a start with the bridge's code, starts the
// session and passes each state it reaches on. Main thread only.
class OsmetNarrationHost final : public QObject {
    Q_OBJECT

public:
    struct Services {
        // Builds the sessions; none means narration is refused as busy.
        OsmetNarrationFactory makeNarration;
        OsmetAudioCapture &recorder;
        const SpeechSource &speech;
        const SettingsStore &settings;
        const AuthorizationProvider &authorization;
        const Permissions &permissions;
    };

    OsmetNarrationHost(Services services, std::function<void(OsmetNarrationState)> stateChanged,
                       QObject *parent = nullptr);
    ~OsmetNarrationHost() override;

    // The latest session, active or not.
    OsmetNarrationSession *session() const { return m_session.get(); }
    bool isActive() const { return m_session && m_session->isActive(); }

    // Throws BridgeError with the code of the first reason not to start:
    // signed out, busy (`dictationIsBusy` or a narration already active), the
    // engine not ready or no microphone permission.
    void throwIfRefused(bool dictationIsBusy) const;
    // Replaces the latest session with a started one. Throws BridgeError.
    void start(const QUuid &id, std::function<void(const QVariantMap &)> event);
    void finish(const QString &reason);
    void cancel(const QString &reason);

private:
    bool microphoneGranted() const;

    Services m_services;
    std::function<void(OsmetNarrationState)> m_stateChanged;
    std::unique_ptr<OsmetNarrationSession> m_session;
};

} // namespace vrell
