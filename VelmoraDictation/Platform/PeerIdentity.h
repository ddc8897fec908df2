#pragma once

#include <QByteArray>
#include <QString>

namespace vrell {

// The companion program that may use a private socket: the path of its
// installed executable and the SHA-256 of that file, both build settings.
struct CompanionIdentity {
    QString executablePath;
    // 32 raw bytes; empty when no companion is configured.
    QByteArray sha256;

    bool isConfigured() const { return !executablePath.isEmpty() && sha256.size() == 32; }
};

// What a peer check found, with a short reason for the diagnostics.
struct PeerVerdict {
    enum class Kind { accepted, otherUser, executableUnavailable, notCompanion, notConfigured };
    Kind kind = Kind::notConfigured;
    QString reason;

    bool isAccepted() const { return kind == Kind::accepted; }
};

// Who is on the other end of a connected Unix-domain socket. The check ties
// the socket's credentials to the executable of the very process that
// connected; it cannot stop a process of the same user that attaches to the
// companion with ptrace (where the system allows it) and speaks through it.
class PeerIdentity {
public:
    virtual ~PeerIdentity() = default;

    // Checks the peer of `fd` against the companion: first its user id, then
    // its executable.
    virtual PeerVerdict check(int fd) const = 0;
};

} // namespace vrell
