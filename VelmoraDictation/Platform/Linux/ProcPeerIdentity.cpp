#include "ProcPeerIdentity.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace vrell {

namespace {

PeerVerdict verdict(PeerVerdict::Kind kind, const QString &reason)
{
    return {kind, reason};
}

// Holds a pidfd for as long as the check runs. (Debian's C library
// declares the pidfd calls without C linkage, so they go through syscall.)
class PidHandle {
public:
    explicit PidHandle(pid_t pid)
        : m_fd(pid > 0 ? int(::syscall(SYS_pidfd_open, pid, 0)) : -1)
    {
    }
    ~PidHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PidHandle(const PidHandle &) = delete;
    PidHandle &operator=(const PidHandle &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // The very process the handle was opened on still runs.
    bool isAlive() const { return m_fd >= 0 && ::syscall(SYS_pidfd_send_signal, m_fd, 0, nullptr, 0) == 0; }

private:
    int m_fd;
};

// The companion's file must be root's and not writable by anyone else, so
// the user cannot swap it under the configured hash.
bool isProtected(const QString &path)
{
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    return status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

QByteArray ProcPeerIdentity::sha256(QFile &image)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&image))
        return {};
    return hash.result();
}

ProcPeerIdentity::ProcPeerIdentity(CompanionIdentity companion, Digest digest)
    : m_companion(std::move(companion))
    , m_digest(std::move(digest))
{
}

QByteArray ProcPeerIdentity::digestOf(QFile &image) const
{
    struct stat status { };
    if (::fstat(image.handle(), &status) != 0)
        return {};
    const FileIdentity identity = FileIdentity::of(status);
    const std::lock_guard lock(m_mutex);
    if (m_known && m_known->image == identity)
        return m_known->digest;
    const QByteArray digest = m_digest(image);
    if (digest.isEmpty())
        return {};
    m_known = KnownDigest{identity, digest};
    return digest;
}

PeerVerdict ProcPeerIdentity::check(int fd) const
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return verdict(PeerVerdict::Kind::otherUser, QStringLiteral("no peer credentials"));
    if (credentials.uid != ::getuid())
        return verdict(PeerVerdict::Kind::otherUser, QStringLiteral("peer runs as user %1").arg(credentials.uid));
    if (!m_companion.isConfigured())
        return verdict(PeerVerdict::Kind::notConfigured, QStringLiteral("no companion identity configured"));

    const PidHandle process(credentials.pid);
    if (!process.isOpen())
        return verdict(PeerVerdict::Kind::executableUnavailable, QStringLiteral("peer process gone"));
    const QString exe = QStringLiteral("/proc/%1/exe").arg(credentials.pid);
    const QString executable = QFileInfo(exe).symLinkTarget();
    if (executable.isEmpty())
        return verdict(PeerVerdict::Kind::executableUnavailable, QStringLiteral("peer executable unreadable"));
    // Read through /proc/PID, so the process must still be the one the
    // credentials named.
    if (!process.isAlive())
        return verdict(PeerVerdict::Kind::executableUnavailable, QStringLiteral("peer process gone"));
    // Any other program is refused without reading it: a large one would
    // hold up the bridge for as long as its digest takes.
    if (executable != m_companion.executablePath)
        return verdict(PeerVerdict::Kind::notCompanion, QStringLiteral("peer executable %1").arg(executable));

    QFile image(exe);
    const QByteArray digest = image.open(QIODevice::ReadOnly) ? digestOf(image) : QByteArray();
    if (digest.isEmpty())
        return verdict(PeerVerdict::Kind::executableUnavailable, QStringLiteral("peer executable unreadable"));
    if (!process.isAlive())
        return verdict(PeerVerdict::Kind::executableUnavailable, QStringLiteral("peer process gone"));
    if (digest != m_companion.sha256)
        return verdict(PeerVerdict::Kind::notCompanion, QStringLiteral("peer executable digest differs"));
    if (!isProtected(m_companion.executablePath))
        return verdict(PeerVerdict::Kind::notCompanion, QStringLiteral("companion executable is writable"));
    return verdict(PeerVerdict::Kind::accepted, {});
}

} // namespace vrell
