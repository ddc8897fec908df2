#pragma once

#include "App/ShellServices.h"
#include "Osmet/NarrationClock.h"

#include <memory>

namespace vrell {

class OsmetBridgeRouter;
class OsmetBridgeServer;
class Permissions;
class PeerIdentity;

// The companion recording application's bridge as the shell runs it: the
// router over the current account's dictation controller, served on the
// private socket to the configured companion only.
class OsmetCompanionBridge final : public CompanionBridge {
public:
    using PeerIdentityMaker = std::function<std::unique_ptr<PeerIdentity>()>;

    // `permissions` must outlive the bridge. Peers are checked against the
    // companion the build names, unless `makePeerIdentity` says otherwise.
    explicit OsmetCompanionBridge(const Permissions &permissions, PeerIdentityMaker makePeerIdentity = {});
    ~OsmetCompanionBridge() override;

    bool start(std::function<AccountDictation &()> dictation, std::function<std::optional<QString>()> accountID,
               DiagnosticsRecorder &diagnostics) override;
    void stop() override;

private:
    class Control;

    const Permissions &m_permissions;
    PeerIdentityMaker m_makePeerIdentity;
    MonotonicNarrationClock m_clock;
    std::unique_ptr<Control> m_control;
    std::unique_ptr<OsmetBridgeRouter> m_router;
    std::unique_ptr<OsmetBridgeServer> m_server;
};

} // namespace vrell
