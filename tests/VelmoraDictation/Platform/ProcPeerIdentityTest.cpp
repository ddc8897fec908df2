/*
 * Checks that a peer on a Unix socket is accepted only if its executable has the companion's path
 * and SHA-256 digest, and that the file is digested no more often than needed. The fixture listens
 * on a socket and hands each test the served end of a connection, made either by the test process
 * or by a forked child. Identities built by the fixture count their digests in one shared counter,
 * which shows when a file was really read. A child has to be ended before its program file can be
 * rewritten.
 */
#include "Platform/Linux/ProcPeerIdentity.h"
#include "BridgeTestClient.h"
#include "WaitForEvent.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vrell {
namespace {

// Peers on a listening socket of the test: this test program itself, or a
// child that connects and then runs another program.
class ProcPeerIdentityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(m_listener, 0);
        const QByteArray name = QByteArray("velmora-vrell-proc-peer-test-") + QByteArray::number(::getpid());
        m_address.sun_family = AF_UNIX;
        std::memcpy(m_address.sun_path + 1, name.constData(), size_t(name.size()));
        // The zero byte left at the start of sun_path puts the name in Linux's abstract namespace,
        // so no file has to be removed afterwards. The length must stop at the name's end, since
        // trailing zeros would count as part of it.
        m_length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
        ASSERT_EQ(::bind(m_listener, reinterpret_cast<const sockaddr *>(&m_address), m_length), 0);
        ASSERT_EQ(::listen(m_listener, 4), 0);
    }

    void TearDown() override
    {
        endChild();
        for (const int fd : std::as_const(m_sockets))
            ::close(fd);
        ::close(m_listener);
    }

    // The served end of a connection from this test program.
    int connectHere()
    {
        // The kernel queues the connection in the listener's backlog, so one thread can connect
        // first and accept afterwards.
        const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(client, reinterpret_cast<const sockaddr *>(&m_address), m_length), 0);
        m_sockets.append(client);
        return accepted();
    }

    // The served end of a connection from a child that then runs `program`.
    int connectFrom(const QString &program)
    {
        // Encoded before the fork, which leaves the child nothing but system calls to make.
        const QByteArray path = QFile::encodeName(program);
        m_child = ::fork();
        if (m_child == 0) {
            // Without SOCK_CLOEXEC, unlike the other sockets, so that the connection survives the
            // change of program.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&m_address), m_length) == 0)
                ::execl(path.constData(), path.constData(), "600", nullptr);
            ::_exit(127);
        }
        EXPECT_GT(m_child, 0);
        const int fd = accepted();
        // The connection is made before the exec, so the child may still be running the test
        // program when it is accepted. Its process id stays the same, and the link in /proc shows
        // when the new program has taken over.
        const QString exe = QStringLiteral("/proc/%1/exe").arg(m_child);
        EXPECT_TRUE(vrell::testing::waitForEvent([&] { return QFileInfo(exe).symLinkTarget() == program; }));
        return fd;
    }

    void endChild()
    {
        // Also guards the kill below: 0 or -1 would signal a whole group of processes instead of
        // one child.
        if (m_child <= 0)
            return;
        ::kill(m_child, SIGKILL);
        ::waitpid(m_child, nullptr, 0);
        // Makes a second call harmless, as when a test ends its child and TearDown follows.
        m_child = -1;
    }

    ProcPeerIdentity countingIdentity(const CompanionIdentity &companion)
    {
        // The function keeps a pointer to the fixture, so the identity must not outlive the test.
        return ProcPeerIdentity(companion, [this](QFile &image) {
            ++m_digests;
            return ProcPeerIdentity::sha256(image);
        });
    }

    int m_digests = 0;

private:
    int accepted()
    {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        EXPECT_GE(fd, 0);
        m_sockets.append(fd);
        return fd;
    }

    int m_listener = -1;
    sockaddr_un m_address{};
    socklen_t m_length = 0;
    QList<int> m_sockets;
    pid_t m_child = -1;
};

TEST_F(ProcPeerIdentityTest, ReadsOnlyTheCompanionAndAnUnchangedOneOnce)
{
    const CompanionIdentity self = vrell::testing::thisExecutableIdentity();
    // The digest is right and only the path is wrong. A count of 0 afterwards shows that the path
    // is compared before anything is read.
    const ProcPeerIdentity elsewhere = countingIdentity({QStringLiteral("/usr/bin/true"), self.sha256});
    const PeerVerdict stranger = elsewhere.check(connectHere());
    EXPECT_EQ(stranger.kind, PeerVerdict::Kind::notCompanion);
    EXPECT_EQ(stranger.reason, QStringLiteral("peer executable ") + self.executablePath);
    EXPECT_EQ(m_digests, 0);

    const ProcPeerIdentity companion = countingIdentity(self);
    EXPECT_TRUE(companion.check(connectHere()).isAccepted());
    EXPECT_TRUE(companion.check(connectHere()).isAccepted());
    // Two connections, one digest: the second check relied on the first one's result.
    EXPECT_EQ(m_digests, 1);
}

TEST_F(ProcPeerIdentityTest, DigestsTheCompanionAgainAfterItIsRewritten)
{
    QTemporaryDir folder;
    const QString original = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    ASSERT_FALSE(original.isEmpty());
    // The link in /proc names the resolved path, so a temporary folder reached through a symbolic
    // link would never compare equal.
    const QString program = QFileInfo(folder.path()).canonicalFilePath() + QStringLiteral("/companion");
    ASSERT_TRUE(QFile::copy(original, program));
    QFile file(program);
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray digest = ProcPeerIdentity::sha256(file);
    file.close();
    const ProcPeerIdentity identity = countingIdentity({program, digest});

    EXPECT_TRUE(identity.check(connectFrom(program)).isAccepted());
    EXPECT_EQ(m_digests, 1);
    // Linux refuses to open a running program's file for writing, so the child has to be gone
    // before the append.
    endChild();

    // Bytes after the end of the executable image leave the program runnable but change its
    // digest.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("rewritten");
    file.close();
    const PeerVerdict changed = identity.check(connectFrom(program));
    EXPECT_EQ(changed.kind, PeerVerdict::Kind::notCompanion);
    EXPECT_EQ(changed.reason, QStringLiteral("peer executable digest differs"));
    // The count rises from 1 to 2 because the remembered digest no longer holds for the changed
    // file.
    EXPECT_EQ(m_digests, 2);
}

} // namespace
} // namespace vrell
