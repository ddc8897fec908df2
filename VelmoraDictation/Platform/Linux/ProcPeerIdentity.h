#pragma once

#include "Platform/PeerIdentity.h"

namespace vrell {

// The peer's credentials from SO_PEERCRED and its executable through
// /proc, held to the process by a pidfd so a reused process id is noticed.
class ProcPeerIdentity final : public PeerIdentity {
public:
    explicit ProcPeerIdentity(CompanionIdentity companion);

    PeerVerdict check(int fd) const override;

private:
    CompanionIdentity m_companion;
};

} // namespace vrell
