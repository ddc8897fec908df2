#pragma once

#include "Platform/PeerIdentity.h"
#include "PrivateFiles.h"

#include <QByteArray>
#include <QFile>
#include <functional>
#include <mutex>
#include <optional>

namespace vrell {

// The peer's credentials from SO_PEERCRED and its executable through
// /proc, held to the process by a pidfd so a reused process id is noticed.
// Only an executable at the companion's path is digested, and an unchanged
// image only once.
class ProcPeerIdentity final : public PeerIdentity {
public:
    // The digest of an opened executable; empty when it cannot be read.
    using Digest = std::function<QByteArray(QFile &image)>;

    static QByteArray sha256(QFile &image);

    explicit ProcPeerIdentity(CompanionIdentity companion, Digest digest = sha256);

    // Called from the bridge thread.
    PeerVerdict check(int fd) const override;

private:
    struct KnownDigest {
        // Changes with every rewrite, even one whose times were set back.
        FileIdentity image;
        QByteArray digest;
    };

    QByteArray digestOf(QFile &image) const;

    CompanionIdentity m_companion;
    Digest m_digest;
    mutable std::mutex m_mutex;
    mutable std::optional<KnownDigest> m_known;
};

} // namespace vrell
