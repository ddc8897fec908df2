#pragma once

#include "BridgeError.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>

namespace vrell {

class DiagnosticsRecorder;
class PeerIdentity;
struct CompanionIdentity;

// What both ends of the companion bridge share: where the private socket
// lives, how sockets are made, addressed and their peers checked, and the
// newline-delimited framing. Stateless; every failure is a BridgeError.
namespace OsmetBridgeTransport {

inline constexpr int protocolVersion = 1;
// The largest message `write` sends, its newline included.
inline constexpr qsizetype maximumMessageBytes = 1'048'576;
// The longest socket path; with its NUL it fills the portable 104 bytes.
inline constexpr qsizetype maximumPathBytes = 103;
inline constexpr int sendTimeoutSeconds = 5;
inline constexpr int receiveTimeoutSeconds = 2100;

// "$XDG_RUNTIME_DIR/velmora-vrell-osmet", or without a runtime folder
// "/tmp/velmora-vrell-osmet-" and the user id; read anew on every call.
QString directory();
QString socketPath();

QString vrellIdentifier();
QString osmetIdentifier();
// The companion's identifier followed by ".vrell-bridge".
QString helperIdentifier();
// The configured companion executable, from the build settings.
CompanionIdentity companionIdentity();

// Letters, numbers, "." and "-" only; empty passes.
bool isValidSigningIdentifier(const QString &identifier);
// Exactly ten characters, each A to Z or 0 to 9.
bool isValidSigningTeam(const QString &team);
// Throws "invalid_signing_identity", the identifier checked first.
void checkSigningIdentity(const QString &identifier, const QString &team);

// Makes the folder (0700) when asked, then requires it to be a real folder
// of this user with mode exactly 0700; it is never repaired.
void verifyDirectory(bool create);

// A Unix stream socket, close-on-exec, with the send and receive time-outs.
int socket();
// Gives an accepted connection the bridge's time-outs (Linux does not pass
// them on from the listener).
void applyTimeouts(int fd, std::chrono::milliseconds sendTimeout = std::chrono::seconds(sendTimeoutSeconds));

struct SocketAddress {
    sockaddr_un address{};
    // The true length: the family and the path with its NUL.
    socklen_t length = 0;

    const sockaddr *data() const { return reinterpret_cast<const sockaddr *>(&address); }
};
// Throws "bridge_path_too_long" past `maximumPathBytes`.
SocketAddress address(const QString &path);

// Authenticates the peer of a connected socket: its user id, then its
// executable. Each refusal's reason goes to `diagnostics`.
void verifyPeer(int fd, const PeerIdentity &identity, DiagnosticsRecorder &diagnostics);

// Writes every byte of one message; a vanished peer, or one that takes no
// byte for the socket's send time-out, gives "connection_closed" and never a
// signal.
void write(const QByteArray &message, int fd);

// Hands each newline-ended line (without its newline) to `consume` until the
// end of the stream; an unfinished line at the end is dropped. Never closes.
void readLines(int fd, qsizetype maximumBytes, const std::function<void(const QByteArray &)> &consume);

} // namespace OsmetBridgeTransport
} // namespace vrell
