#pragma once

#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <functional>

namespace vrell {

class OsmetNarrationSession;

// What the bridge router reads and drives of the current account's dictation
// controller. Main thread only.
class OsmetNarrationControl {
public:
    virtual ~OsmetNarrationControl() = default;

    // The controller's latest narration, active or not; none before the first.
    virtual OsmetNarrationSession *narration() const = 0;
    // Starts a narration that reports through `event`. Throws BridgeError with
    // the controller's refusal, or the narration's own start error.
    virtual void startNarration(const QUuid &id, std::function<void(const QVariantMap &)> event) = 0;
    // Whether the dictation engine is ready.
    virtual bool modelReady() const = 0;
    // "fast" or "multilingual".
    virtual QString recognitionMode() const = 0;
};

} // namespace vrell
