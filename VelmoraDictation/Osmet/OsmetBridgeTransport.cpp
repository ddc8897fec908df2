/*
 * Supplies the path, socket, peer check and line framing on which the bridge's connections are
 * built. A listening side calls verifyDirectory() before it binds at socketPath(), then
 * applyTimeouts() and verifyPeer() on an accepted descriptor before readLines(). Both transfer
 * functions lean on the time-outs stored in the descriptor: write() reads the send time-out back
 * from the socket, and an expired receive time-out reaches readLines() as a failed read. Closing a
 * descriptor after an error is left to the caller.
 */
#include "OsmetBridgeTransport.h"

#include "BuildSettings.h"
#include "DiagnosticsRecorder.h"
#include "Platform/PeerIdentity.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace vrell::OsmetBridgeTransport {

namespace {

void setTimeout(int fd, int option, std::chrono::microseconds duration)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    // 1500 ms arrives as 1,500,000 microseconds and becomes tv_sec 1 and tv_usec 500,000.
    const timeval timeout{static_cast<time_t>(seconds.count()), static_cast<suseconds_t>((duration - seconds).count())};
    ::setsockopt(fd, SOL_SOCKET, option, &timeout, sizeof timeout);
}

// The socket's send time-out; nothing when it has none.
std::optional<std::chrono::milliseconds> sendTimeoutOf(int fd)
{
    timeval timeout{};
    socklen_t length = sizeof timeout;
    // An all-zero timeval is how the system reports that no time-out is set; a failed query is
    // treated the same way.
    if (::getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, &length) != 0
        || (timeout.tv_sec == 0 && timeout.tv_usec == 0))
        return std::nullopt;
    // Rounded up so that a time-out below one millisecond becomes 1 and not 0, which would make
    // write() give up at its first wait.
    return std::chrono::ceil<std::chrono::milliseconds>(std::chrono::seconds(timeout.tv_sec)
                                                        + std::chrono::microseconds(timeout.tv_usec));
}

QString peerVerdictCode(PeerVerdict::Kind kind)
{
    switch (kind) {
    case PeerVerdict::Kind::otherUser:
        return QStringLiteral("wrong_peer_user");
    case PeerVerdict::Kind::executableUnavailable:
        return QStringLiteral("peer_audit_unavailable");
    // These kinds share one code; what sets them apart is left to the verdict's reason, which
    // verifyPeer() records.
    case PeerVerdict::Kind::notCompanion:
    case PeerVerdict::Kind::notConfigured:
    case PeerVerdict::Kind::accepted:
        break;
    }
    return QStringLiteral("peer_signature_rejected");
}

} // namespace

QString directory()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // A relative value is ignored, since the folder would then depend on the working directory.
    if (!runtime.isEmpty() && runtime.startsWith('/'))
        return QFile::decodeName(runtime) + QStringLiteral("/velmora-vrell-osmet");
    // The user id keeps the folders of different users apart in the shared /tmp.
    return QStringLiteral("/tmp/velmora-vrell-osmet-%1").arg(::getuid());
}

QString socketPath()
{
    return directory() + QStringLiteral("/bridge.sock");
}

QString vrellIdentifier()
{
    return QString::fromUtf8(BuildSettings::applicationIdentifier);
}

QString osmetIdentifier()
{
    return QString::fromUtf8(BuildSettings::osmetIdentifier);
}

QString helperIdentifier()
{
    return osmetIdentifier() + QStringLiteral(".vrell-bridge");
}

CompanionIdentity companionIdentity()
{
    return {QString::fromUtf8(BuildSettings::osmetExecutable),
            QByteArray::fromHex(QByteArray(BuildSettings::osmetExecutableSha256))};
}

bool isValidSigningIdentifier(const QString &identifier)
{
    for (const QChar character : identifier) {
        // isLetterOrNumber() goes by Unicode, so "é" passes while "_" does not.
        if (!character.isLetterOrNumber() && character != u'.' && character != u'-')
            return false;
    }
    return true;
}

bool isValidSigningTeam(const QString &team)
{
    if (team.size() != 10)
        return false;
    for (const QChar character : team) {
        // Plain ranges, so letters outside A to Z fail here even though the identifier check
        // accepts them.
        const bool upper = character >= u'A' && character <= u'Z';
        const bool digit = character >= u'0' && character <= u'9';
        if (!upper && !digit)
            return false;
    }
    return true;
}

void checkSigningIdentity(const QString &identifier, const QString &team)
{
    if (!isValidSigningIdentifier(identifier) || !isValidSigningTeam(team))
        throw BridgeError(QStringLiteral("invalid_signing_identity"));
}

void verifyDirectory(bool create)
{
    const QByteArray path = QFile::encodeName(directory());
    // An existing entry is no failure at this point; the checks below decide whether it is
    // acceptable.
    if (create && ::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        throw BridgeError(QStringLiteral("bridge_directory_unavailable"));
    struct stat status { };
    // lstat() does not follow a symbolic link, so a link to a proper folder fails as not being a
    // directory. A mode of 0755 fails too, because all nine permission bits must match.
    if (::lstat(path.constData(), &status) != 0 || status.st_uid != ::getuid() || !S_ISDIR(status.st_mode)
        || (status.st_mode & 0777) != 0700)
        throw BridgeError(QStringLiteral("unsafe_bridge_directory"));
}

int socket()
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw BridgeError(QStringLiteral("socket_unavailable"));
    applyTimeouts(fd);
    return fd;
}

void applyTimeouts(int fd, std::chrono::milliseconds sendTimeout)
{
    setTimeout(fd, SO_SNDTIMEO, sendTimeout);
    setTimeout(fd, SO_RCVTIMEO, std::chrono::seconds(receiveTimeoutSeconds));
}

SocketAddress address(const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    // Measured after encoding, because one character can take several bytes.
    if (bytes.size() > maximumPathBytes)
        throw BridgeError(QStringLiteral("bridge_path_too_long"));
    SocketAddress result;
    result.address.sun_family = AF_UNIX;
    // The closing NUL is not copied: sun_path starts zeroed, and the 103-byte limit leaves room
    // for it.
    std::memcpy(result.address.sun_path, bytes.constData(), size_t(bytes.size()));
    // A 30-byte path gives 2 + 30 + 1 = 33 on Linux, where the family takes two bytes.
    result.length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(bytes.size()) + 1);
    return result;
}

void verifyPeer(int fd, const PeerIdentity &identity, DiagnosticsRecorder &diagnostics)
{
    const PeerVerdict verdict = identity.check(fd);
    if (verdict.isAccepted())
        return;
    const QString code = peerVerdictCode(verdict.kind);
    diagnostics.record(QStringLiteral("osmet_bridge"),
                       {{QStringLiteral("peerRefused"), code}, {QStringLiteral("peerRefusedReason"), verdict.reason}});
    // The exception carries the code alone; the detailed reason goes to the recorder.
    throw BridgeError(code);
}

void write(const QByteArray &message, int fd)
{
    // Checked before the first byte, so an oversized message leaves no fragment on the stream.
    if (message.size() > maximumMessageBytes)
        throw BridgeError(QStringLiteral("message_too_large"));
    // The socket's send time-out bounds a wait without progress. Waiting
    // here rather than in send() keeps a partial write from starting that
    // time-out over.
    const std::optional<std::chrono::milliseconds> timeout = sendTimeoutOf(fd);
    auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
    qsizetype written = 0;
    while (written < message.size()) {
        const ssize_t result = ::send(fd, message.constData() + written, size_t(message.size() - written),
                                      MSG_NOSIGNAL | MSG_DONTWAIT);
        if (result > 0) {
            written += result;
            // Progress restarts the wait: with 5 seconds, a peer that takes some bytes every 4
            // seconds is kept, however long the whole message needs.
            deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
            continue;
        }
        if (result < 0 && errno == EINTR)
            continue;
        if (result == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            throw BridgeError(QStringLiteral("connection_closed"));
        // -1 makes poll() wait without limit when the socket has no time-out.
        int wait = -1;
        if (timeout) {
            // Rounded up so that 0.3 ms left becomes a wait of 1 ms instead of a busy loop of zero
            // waits.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                throw BridgeError(QStringLiteral("connection_closed"));
            wait = int(std::min<std::chrono::milliseconds::rep>(left.count(), std::numeric_limits<int>::max()));
        }
        pollfd writable{fd, POLLOUT, 0};
        // An expired poll() returns 0 and is no error here: send() gets one more try, and the
        // deadline check then ends the write.
        if (::poll(&writable, 1, wait) < 0 && errno != EINTR)
            throw BridgeError(QStringLiteral("connection_closed"));
    }
}

void readLines(int fd, qsizetype maximumBytes, const std::function<void(const QByteArray &)> &consume)
{
    QByteArray pending;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // An expired receive time-out also lands here and counts as a lost connection.
        if (count < 0)
            throw BridgeError(QStringLiteral("connection_closed"));
        if (count == 0)
            return;
        pending.append(buffer, count);
        // One read can bring several lines or part of one: "a\nb\nc" hands over "a" and "b" and
        // keeps "c" for the next read. An exception from `consume` ends the reading.
        for (qsizetype newline = pending.indexOf('\n'); newline >= 0; newline = pending.indexOf('\n')) {
            if (newline > maximumBytes)
                throw BridgeError(QStringLiteral("message_too_large"));
            consume(pending.left(newline));
            pending.remove(0, newline + 1);
        }
        // No newline is left in `pending` here, so a peer that never ends its line can add at most
        // one 4096-byte read beyond the limit.
        if (pending.size() > maximumBytes)
            throw BridgeError(QStringLiteral("message_too_large"));
    }
}

} // namespace vrell::OsmetBridgeTransport
