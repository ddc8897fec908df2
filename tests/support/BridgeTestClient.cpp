/*
 * Lets a test play the companion at the far end of the bridge's Unix socket: it identifies the
 * running executable by path and SHA-256, frames requests as JSON lines and reads replies back one
 * at a time. Received bytes pass through a buffer that outlives each call, as one read may bring
 * less or more than a line.
 */
#include "BridgeTestClient.h"

#include "Osmet/OsmetBridgeTransport.h"
#include "WaitForEvent.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTest>
#include <cerrno>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vrell::testing {

CompanionIdentity thisExecutableIdentity()
{
    const QString path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return {path, hash.result()};
}

QByteArray bridgeRequest(const QString &id, const QString &method, QJsonObject fields)
{
    // Inserted last, so these replace entries of the same name in the caller's fields.
    fields.insert(QStringLiteral("id"), id);
    fields.insert(QStringLiteral("method"), method);
    return QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n';
}

BridgeTestClient::BridgeTestClient(Connect when)
    : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    if (when == Connect::now)
        connect();
}

BridgeTestClient::~BridgeTestClient()
{
    close();
}

void BridgeTestClient::connect() const
{
    const auto address = OsmetBridgeTransport::address(OsmetBridgeTransport::socketPath());
    EXPECT_EQ(::connect(m_fd, address.data(), address.length), 0);
}

void BridgeTestClient::send(const QByteArray &bytes) const
{
    OsmetBridgeTransport::write(bytes, m_fd);
}

void BridgeTestClient::shutdown() const
{
    ::shutdown(m_fd, SHUT_RDWR);
}

void BridgeTestClient::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Makes a second call harmless, such as the destructor's after a test has closed the
    // connection itself.
    m_fd = -1;
}

bool BridgeTestClient::isHungUp() const
{
    // poll reports POLLHUP even when no events are asked for, so unread bytes alone do not count,
    // and the zero timeout keeps it from waiting.
    pollfd state{m_fd, 0, 0};
    return ::poll(&state, 1, 0) == 1 && (state.revents & POLLHUP);
}

std::optional<QJsonObject> BridgeTestClient::nextReply()
{
    bool ended = false;
    // The peer check digests this test program, which is large, for every
    // request: on a busy machine that takes as long as the load makes it.
    const bool got = waitForEvent([&] {
        char buffer[4096];
        const ssize_t count = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count > 0)
            m_pending.append(buffer, count);
        // Zero bytes is the server's orderly end; EAGAIN only means that nothing has come yet.
        ended = count == 0 || (count < 0 && errno != EAGAIN);
        return ended || m_pending.contains('\n');
    });
    EXPECT_TRUE(got);
    const qsizetype newline = m_pending.indexOf('\n');
    if (newline < 0)
        return std::nullopt;
    const QByteArray line = m_pending.left(newline);
    // Whatever follows the newline stays for the next call: two replies that arrive in one read
    // are returned by two calls.
    m_pending.remove(0, newline + 1);
    return QJsonDocument::fromJson(line).object();
}

} // namespace vrell::testing
