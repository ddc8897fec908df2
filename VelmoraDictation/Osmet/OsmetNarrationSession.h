#pragma once

#include "BridgeError.h"

#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace vrell {

class OsmetAudioCapture;
class Transcriber;

enum class OsmetNarrationState { Recording, Paused, Finishing, Finished, Cancelled, Failed };

namespace OsmetNarrationStates {
inline constexpr std::array<OsmetNarrationState, 6> allCases{
    OsmetNarrationState::Recording, OsmetNarrationState::Paused,    OsmetNarrationState::Finishing,
    OsmetNarrationState::Finished,  OsmetNarrationState::Cancelled, OsmetNarrationState::Failed};

// "recording", "paused", "finishing", "finished", "cancelled", "failed".
QString rawValue(OsmetNarrationState state);
} // namespace OsmetNarrationStates

// What the dictation controller hands a narration it starts.
struct OsmetNarrationSetup {
    QUuid id;
    // The controller's microphone recorder; outlives the session's capture.
    OsmetAudioCapture &recorder;
    std::shared_ptr<Transcriber> transcriber;
    std::optional<QString> microphoneUID;
    // Given by the bridge and passed through unchanged.
    std::function<void(const QVariantMap &)> event;
    // Called on the main thread with each new state.
    std::function<void(OsmetNarrationState)> phaseChanged;
    std::function<bool()> isAuthorized;
};

// A narration the companion application drives over the bridge: it records
// on the dictation recorder, transcribes with the dictation engine and reports
// through its event function. Main thread only.
class OsmetNarrationSession {
public:
    virtual ~OsmetNarrationSession() = default;

    virtual QUuid id() const = 0;
    // Starts capture and the session's lease. Throws BridgeError.
    virtual void start() = 0;
    virtual OsmetNarrationState state() const = 0;
    // Recording, paused or finishing.
    virtual bool isActive() const = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Stops capturing and finishes the narration.
    virtual void finish(const QString &reason) = 0;
    // When active: stops the recorder and cancels the session's work.
    virtual void cancel(const QString &reason) = 0;
};

using OsmetNarrationFactory = std::function<std::unique_ptr<OsmetNarrationSession>(OsmetNarrationSetup)>;

} // namespace vrell
