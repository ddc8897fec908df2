#pragma once

#include "Clock.h"
#include "OsmetBridgeTransport.h"

#include <QJsonObject>
#include <QUuid>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>

namespace vrell {

class DiagnosticsRecorder;
class PeerIdentity;

// Listens on the companion bridge's private socket, serves one checked peer
// at a time on a background thread and hands each request to the main
// thread. It runs until it is destroyed; the main thread never waits for it.
class OsmetBridgeServer {
public:
    // Takes one reply; may be kept and called later from any thread.
    using Reply = std::function<void(const QVariantMap &reply)>;
    // Main thread; must return without waiting for the bridge.
    using Handler = std::function<void(const QUuid &connection, const QJsonObject &request, const Reply &reply)>;
    using Disconnected = std::function<void(const QUuid &connection)>;

    static constexpr qsizetype maximumRequestBytes = 16384;
    // A storm of refused peers records its first refusal, then at most one
    // more per interval with the number dropped since.
    static constexpr std::chrono::seconds refusalRecordInterval{5};

    // `diagnostics` must outlive the server; `clock` paces the refusal
    // records; a reply that makes no progress for `sendTimeout` ends its
    // connection.
    OsmetBridgeServer(
        Handler handler, Disconnected disconnected, std::unique_ptr<PeerIdentity> identity,
        DiagnosticsRecorder &diagnostics, std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>(),
        std::chrono::milliseconds sendTimeout = std::chrono::seconds(OsmetBridgeTransport::sendTimeoutSeconds));
    ~OsmetBridgeServer();
    OsmetBridgeServer(const OsmetBridgeServer &) = delete;
    OsmetBridgeServer &operator=(const OsmetBridgeServer &) = delete;

    // Makes the folder and socket, listens and starts accepting. Main thread,
    // once. Throws BridgeError.
    void start();

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace vrell
