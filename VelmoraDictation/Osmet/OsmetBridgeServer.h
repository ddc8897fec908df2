#pragma once

#include <QJsonObject>
#include <QUuid>
#include <QVariantMap>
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

    // `diagnostics` must outlive the server.
    OsmetBridgeServer(Handler handler, Disconnected disconnected, std::unique_ptr<PeerIdentity> identity,
                      DiagnosticsRecorder &diagnostics);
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
