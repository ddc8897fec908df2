/*
 * Runs the static functions of OsmetBridgeTransport against real sockets and folders. A failure
 * arrives as a BridgeError, which codeOf turns into a string where empty means success, and the
 * tests compare that string. The framing tests use a connected socket pair, with a thread at one
 * end where a write could block. The folder tests point the runtime folder at a temporary one, and
 * the peer tests connect to a listener that their fixture binds first. Refused peers are also
 * checked through the diagnostics which that fixture collects.
 */
#include "BridgeTestClient.h"
#include "FakeDesktop.h"
#include "FileModes.h"
#include "Osmet/OsmetBridgeTransport.h"
#include "Platform/PeerIdentity.h"
#include "Platform/PlatformServices.h"
#include "ScopedEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vrell;
using vrell::testing::fileMode;
using vrell::testing::MemoryDiagnostics;
using vrell::testing::ScopedEnvironment;

namespace {

// Both ends of a connected stream socket, closed when done.
struct SocketPair {
    int local = -1;
    int remote = -1;
    SocketPair()
    {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        local = fds[0];
        remote = fds[1];
    }
    ~SocketPair()
    {
        // Goes through closeRemote because a test may have closed that end already, and a second
        // close could hit a descriptor number that has since been reused.
        closeRemote();
        ::close(local);
    }
    void closeRemote()
    {
        if (remote >= 0)
            ::close(remote);
        // The -1 turns a later call, including the one from the destructor, into a no-op.
        remote = -1;
    }
};

// Returns the code of a BridgeError thrown by the action, or an empty string when nothing was
// thrown. Other exception types pass through, so they surface as a failure of the calling test.
QString codeOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const BridgeError &error) {
        return error.code();
    }
    return {};
}

// Lines received before an error are kept beside it, so a test can check both how far reading got
// and why it stopped.
struct ReadResult {
    QList<QByteArray> lines;
    QString error;
};

// Sends `chunks` from another thread, one write each, then ends the stream
// and reads it all back.
ReadResult readAll(const QList<QByteArray> &chunks, qsizetype maximumBytes,
                   const std::function<void(const QByteArray &)> &extra = {})
{
    SocketPair pair;
    // Writing needs its own thread: once the chunks fill the socket buffer, a write blocks until
    // the other end reads, and on a single thread that read would not come.
    std::thread writer([&] {
        for (const QByteArray &chunk : chunks)
            OsmetBridgeTransport::write(chunk, pair.remote);
        ::shutdown(pair.remote, SHUT_WR);
    });
    ReadResult result;
    // An ordinary end of the stream makes readLines return, which leaves the error empty. That is
    // how the cases tell an end from a refusal.
    result.error = codeOf([&] {
        OsmetBridgeTransport::readLines(pair.local, maximumBytes, [&](const QByteArray &line) {
            // Recorded before the extra callback runs, so a line on which that callback throws
            // still shows up in the result.
            result.lines.append(line);
            if (extra)
                extra(line);
        });
    });
    // Let a writer still blocked on a full buffer finish.
    ::shutdown(pair.local, SHUT_RD);
    char sink[4096];
    // Does not wait: the loop ends on an empty buffer (-1) as well as on the end of the stream
    // (0).
    while (::recv(pair.local, sink, sizeof sink, MSG_DONTWAIT) > 0) { }
    writer.join();
    return result;
}

} // namespace

// The limit counts the bytes of a line without its newline: 16384 bytes plus the newline pass,
// 16385 do not.
TEST(BridgeTransportFraming, HandsOverLinesAtTheirBoundaries)
{
    const qsizetype limit = 16384;
    const QByteArray full(limit, 'a');
    const QByteArray over(limit + 1, 'b');
    // Well under the limit but sent as 3000 and 7000 bytes, so the two parts have to be joined
    // before the line is handed over.
    const QByteArray split(10000, 'c');
    struct Case {
        const char *name;
        QList<QByteArray> chunks;
        QList<QByteArray> lines;
        QString error;
    };
    // A line over the limit is refused even when its newline has not come, so the reader does not
    // go on collecting. Bytes after the last newline are dropped at the end of the stream without
    // an error. Empty lines are handed over, and a carriage return stays part of its line. A
    // stream keeps no write boundaries, so the expected lines have to hold however the chunks fall
    // into reads.
    const QList<Case> cases{
        {"line of exactly the limit", {full + '\n'}, {full}, {}},
        {"one byte over the limit", {over + '\n'}, {}, QStringLiteral("message_too_large")},
        {"unfinished line past the limit", {over}, {}, QStringLiteral("message_too_large")},
        {"several lines in one read", {"one\ntwo\nthree\n"}, {"one", "two", "three"}, {}},
        {"line split across reads", {split.left(3000), split.mid(3000) + '\n'}, {split}, {}},
        {"fragments of one line", {"{\"id\"", ":\"1\"", "}\n"}, {"{\"id\":\"1\"}"}, {}},
        {"end after an unfinished line", {"done\npartial"}, {"done"}, {}},
        {"end on an empty buffer", {}, {}, {}},
        {"empty line and carriage return", {"\nwith return\r\n"}, {"", "with return\r"}, {}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const ReadResult result = readAll(row.chunks, limit);
        EXPECT_EQ(result.lines, row.lines);
        EXPECT_EQ(result.error, row.error);
    }
}

// All three lines go out in one write, so "later" may already be buffered when the callback throws
// at "stop". It must still not be handed over, and the callback's own code has to come out of
// readLines unaltered.
TEST(BridgeTransportFraming, ConsumersErrorEndsReadingUnchanged)
{
    const ReadResult result = readAll({"first\nstop\nlater\n"}, 16384, [](const QByteArray &line) {
        if (line == "stop")
            throw BridgeError(QStringLiteral("invalid_request"));
    });
    EXPECT_EQ(result.error, QStringLiteral("invalid_request"));
    EXPECT_EQ(result.lines, (QList<QByteArray>{"first", "stop"}));
}

TEST(BridgeTransportFraming, WritesUpToTheMessageLimitOnly)
{
    SocketPair pair;
    const QByteArray tooLarge(OsmetBridgeTransport::maximumMessageBytes + 1, 'x');
    EXPECT_EQ(codeOf([&] { OsmetBridgeTransport::write(tooLarge, pair.local); }), QStringLiteral("message_too_large"));
    // Checks that the refusal came before the first byte was sent. A partial message would leave
    // the peer with a broken line. EAGAIN means open but empty, whereas a closed stream would give
    // 0.
    char probe;
    EXPECT_EQ(::recv(pair.remote, &probe, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);

    const QByteArray largest(OsmetBridgeTransport::maximumMessageBytes, 'y');
    qsizetype received = 0;
    // Drains the other end while the main thread writes, since the largest message may not fit
    // into the socket buffer at once.
    std::thread reader([&] {
        char buffer[65536];
        // Ends when read returns 0, which takes the SHUT_WR below. Without that shutdown the join
        // would wait forever.
        for (ssize_t count; (count = ::read(pair.remote, buffer, sizeof buffer)) > 0;)
            received += count;
    });
    EXPECT_EQ(codeOf([&] { OsmetBridgeTransport::write(largest, pair.local); }), QString());
    ::shutdown(pair.local, SHUT_WR);
    // The counter is a plain integer written by the reader thread, so it may be looked at only
    // after the join.
    reader.join();
    EXPECT_EQ(received, largest.size());
}

TEST(BridgeTransportFraming, WritingToAVanishedPeerFailsWithoutASignal)
{
    SocketPair pair;
    pair.closeRemote();
    // With the default SIGPIPE action a plain write would end this process.
    EXPECT_EQ(codeOf([&] { OsmetBridgeTransport::write("{\"event\":\"x\"}\n", pair.local); }),
              QStringLiteral("connection_closed"));
}

TEST(BridgeTransportSocket, IsCloseOnExecWithBothTimeouts)
{
    const int fd = OsmetBridgeTransport::socket();
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    timeval timeout{};
    // Read and written by getsockopt: it goes in as the room available and comes back as the size
    // filled in, so it still fits the second call.
    socklen_t length = sizeof timeout;
    ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, &length), 0);
    EXPECT_EQ(timeout.tv_sec, 5);
    ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, &length), 0);
    EXPECT_EQ(timeout.tv_sec, 2100);
    ::close(fd);
}

TEST(BridgeTransportSocket, AddressHoldsAtMost103PathBytes)
{
    // One slash and 102 letters make 103 bytes, the longest path accepted. One more letter gives
    // 104 and is refused.
    const QString longest = QLatin1Char('/') + QString(102, u'p');
    const OsmetBridgeTransport::SocketAddress address = OsmetBridgeTransport::address(longest);
    EXPECT_EQ(address.address.sun_family, AF_UNIX);
    EXPECT_EQ(QByteArray(address.address.sun_path), longest.toUtf8());
    // The address length covers the terminating zero too: 103 path bytes and 1 zero make 104 after
    // the offset.
    EXPECT_EQ(address.length, offsetof(sockaddr_un, sun_path) + 104);
    EXPECT_EQ(codeOf([&] { OsmetBridgeTransport::address(longest + u'q'); }), QStringLiteral("bridge_path_too_long"));
}

TEST(BridgeTransportIdentity, SigningCharacterRules)
{
    struct Case {
        QString identifier;
        QString team;
        bool valid;
    };
    // A team is ten characters from A to Z and 0 to 9: nine, eleven, a lowercase letter or an
    // accented capital are refused. The identifier may be empty or hold letters beyond ASCII, but
    // no space or slash. Each refused row breaks one rule while its other value is valid, so a
    // failing row points at the rule.
    const QList<Case> cases{
        {QStringLiteral("com.velmora.osmet-helper"), QStringLiteral("AB12CD34EF"), true},
        {QString(), QStringLiteral("0123456789"), true},
        {QStringLiteral("com.véłmora"), QStringLiteral("ABCDEFGHIJ"), true},
        {QStringLiteral("com.velmora"), QStringLiteral("ABCDEFGHI"), false},
        {QStringLiteral("com.velmora"), QStringLiteral("ABCDEFGHIJK"), false},
        {QStringLiteral("com.velmora"), QStringLiteral("ABCDEFGHIj"), false},
        {QStringLiteral("com.velmora"), QStringLiteral("ABCDEFGHIÉ"), false},
        {QStringLiteral("com velmora"), QStringLiteral("ABCDEFGHIJ"), false},
        {QStringLiteral("com/velmora"), QStringLiteral("ABCDEFGHIJ"), false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE((row.identifier + u' ' + row.team).toStdString());
        EXPECT_EQ(codeOf([&] { OsmetBridgeTransport::checkSigningIdentity(row.identifier, row.team); }),
                  row.valid ? QString() : QStringLiteral("invalid_signing_identity"));
    }
    EXPECT_EQ(OsmetBridgeTransport::helperIdentifier(), OsmetBridgeTransport::osmetIdentifier() + ".vrell-bridge");
}

// Gives each test a fresh runtime folder, so the bridge folder does not exist at the start and the
// one of a running desktop is left alone.
class BridgeTransportDirectory : public ::testing::Test {
protected:
    void SetUp() override { m_environment.set("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path())); }

    QString folder() const { return m_runtime.path() + QStringLiteral("/velmora-vrell-osmet"); }

    QTemporaryDir m_runtime;
    ScopedEnvironment m_environment;
};

TEST_F(BridgeTransportDirectory, LivesInTheRuntimeFolderElseTheTemporaryOne)
{
    EXPECT_EQ(OsmetBridgeTransport::directory(), folder());
    EXPECT_EQ(OsmetBridgeTransport::socketPath(), folder() + QStringLiteral("/bridge.sock"));
    // The variable is read on each call rather than remembered, so the second answer differs
    // within one process. The fallback name carries the user number because /tmp is shared between
    // users.
    m_environment.unset("XDG_RUNTIME_DIR");
    EXPECT_EQ(OsmetBridgeTransport::directory(), QStringLiteral("/tmp/velmora-vrell-osmet-%1").arg(::getuid()));
}

TEST_F(BridgeTransportDirectory, CreatesAPrivateFolderAndAcceptsItAgain)
{
    // With false the folder is checked but not created, so a missing one is an error. With true it
    // is created first. Swapping these two lines would leave the missing case untested.
    EXPECT_EQ(codeOf([] { OsmetBridgeTransport::verifyDirectory(false); }), QStringLiteral("unsafe_bridge_directory"));
    EXPECT_EQ(codeOf([] { OsmetBridgeTransport::verifyDirectory(true); }), QString());
    EXPECT_EQ(fileMode(folder()), 0700);
    EXPECT_EQ(codeOf([] { OsmetBridgeTransport::verifyDirectory(true); }), QString());
    EXPECT_EQ(codeOf([] { OsmetBridgeTransport::verifyDirectory(false); }), QString());
}

TEST_F(BridgeTransportDirectory, RefusesUnsafeFoldersWithoutRepairingThem)
{
    struct Case {
        const char *name;
        std::function<void(const QByteArray &path)> make;
        // Permission bits expected after the refusal, or -2 for the link and the file, where they
        // are not compared.
        int modeAfter;
    };
    // Acceptable in itself, so the row that links to it can be refused only for being a link.
    const QByteArray good = QFile::encodeName(m_runtime.path() + QStringLiteral("/good"));
    ASSERT_EQ(::mkdir(good.constData(), 0700), 0);
    // The first two rows set the mode with chmod because the mode given to mkdir is reduced by the
    // umask: under 077, a requested 0755 would become 0700 and pass.
    const QList<Case> cases{
        {"mode 0755", [](const QByteArray &path) { ::mkdir(path.constData(), 0700), ::chmod(path.constData(), 0755); },
         0755},
        {"mode 0701", [](const QByteArray &path) { ::mkdir(path.constData(), 0700), ::chmod(path.constData(), 0701); },
         0701},
        {"mode 0500", [](const QByteArray &path) { ::mkdir(path.constData(), 0500); }, 0500},
        {"link to a good folder", [&](const QByteArray &path) { ::symlink(good.constData(), path.constData()); }, -2},
        {"a file",
         [](const QByteArray &path) {
             QFile file(QFile::decodeName(path));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         -2},
        {"another user's folder",
         [](const QByteArray &path) {
             ::mkdir(path.constData(), 0700), (void)!::chown(path.constData(), 65534, 65534);
         },
         0700},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const QByteArray path = QFile::encodeName(folder());
        row.make(path);
        // Asks for creation on purpose: even then an existing entry must be refused, not replaced
        // or given other permissions.
        EXPECT_EQ(codeOf([] { OsmetBridgeTransport::verifyDirectory(true); }),
                  QStringLiteral("unsafe_bridge_directory"));
        if (row.modeAfter != -2) {
            EXPECT_EQ(fileMode(folder()), row.modeAfter);
        }
        // exists() follows links, so isSymLink() is asked as well to cover a link whose target is
        // gone.
        EXPECT_TRUE(QFileInfo(folder()).exists() || QFileInfo(folder()).isSymLink());
        // rmdir fails on a file or a link, and unlink then removes it. The path has to be free
        // again, or the next row could not put its own entry there.
        if (::rmdir(path.constData()) != 0)
            ::unlink(path.constData());
    }
}

// Holds a listening socket whose accepted connections are handed to verifyPeer. Its address and
// length are kept as members for connectHere and for the forked child to connect with.
class BridgeTransportPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(m_listener, 0);
        // An abstract address, so a client of any user can reach it.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The process number keeps test runs going on at the same time from binding the same name.
        const QByteArray name = QByteArray("velmora-vrell-peer-test-") + QByteArray::number(::getpid());
        // Starts at the second byte: the leading zero left by the initialisation is what makes the
        // address abstract.
        std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
        m_address = address;
        // Counts the leading zero and the name but no terminator. Every byte within the length
        // belongs to an abstract name, so connecting with another length would look for another
        // address.
        m_length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
        ASSERT_EQ(::bind(m_listener, reinterpret_cast<const sockaddr *>(&m_address), m_length), 0);
        ASSERT_EQ(::listen(m_listener, 4), 0);
    }
    void TearDown() override { ::close(m_listener); }

    // Connects from this process and returns the accepted end.
    std::pair<int, int> connectHere() const
    {
        const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(client, reinterpret_cast<const sockaddr *>(&m_address), m_length), 0);
        // The connect above completes through the listen backlog, so one thread can connect first
        // and accept afterwards. The caller has to close both descriptors.
        return {client, ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC)};
    }

    // Builds the peer check for the given companion and returns the code of the refusal, or an
    // empty string when the peer is accepted. The reason, if any, ends up in m_diagnostics.
    QString check(const CompanionIdentity &companion, int accepted)
    {
        const auto identity = PlatformServices::makePeerIdentity(companion);
        return codeOf([&] { OsmetBridgeTransport::verifyPeer(accepted, *identity, m_diagnostics); });
    }

    static CompanionIdentity thisExecutable() { return vrell::testing::thisExecutableIdentity(); }

    int m_listener = -1;
    sockaddr_un m_address{};
    socklen_t m_length = 0;
    MemoryDiagnostics m_diagnostics;
};

TEST_F(BridgeTransportPeer, RefusesAPeerOfAnotherUserFirst)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "dropping to another user needs root";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because after giving up root the process may no longer change it.
        // The child leaves through _exit so that it does not run the exit handlers inherited from
        // the test program.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&m_address), m_length) != 0)
            ::_exit(3);
        char byte;
        // Stays connected until the parent closes its end, so the peer is still running while it
        // is being checked.
        while (::read(fd, &byte, 1) > 0) { }
        ::_exit(0);
    }
    const int accepted = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    // Even the right executable is refused when it runs as someone else.
    EXPECT_EQ(check(thisExecutable(), accepted), QStringLiteral("wrong_peer_user"));
    ::close(accepted);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_FALSE(m_diagnostics.records.isEmpty());
    EXPECT_EQ(m_diagnostics.records.last().fields.value(QStringLiteral("peerRefused")),
              QStringLiteral("wrong_peer_user"));
}

TEST_F(BridgeTransportPeer, ChecksTheExecutableAgainstTheConfiguredCompanion)
{
    const CompanionIdentity self = thisExecutable();
    struct Case {
        const char *name;
        CompanionIdentity companion;
        QString code;
        QString reason;
    };
    // All refusals share one code, and the recorded reason tells them apart. The second row has
    // the right digest but another path, and the third the right path but another digest, so both
    // properties have to match.
    const QList<Case> cases{
        {"nothing configured",
         {},
         QStringLiteral("peer_signature_rejected"),
         QStringLiteral("no companion identity configured")},
        {"another executable",
         {QStringLiteral("/usr/bin/true"), self.sha256},
         QStringLiteral("peer_signature_rejected"),
         QStringLiteral("peer executable ") + self.executablePath},
        {"another digest",
         {self.executablePath, QCryptographicHash::hash("other", QCryptographicHash::Sha256)},
         QStringLiteral("peer_signature_rejected"),
         QStringLiteral("peer executable digest differs")},
        {"the configured companion", self, QString(), QString()},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        m_diagnostics.records.clear();
        // This process is at both ends, so the peer's executable is the test program itself. That
        // is why the second row expects its path in the reason.
        const auto [client, accepted] = connectHere();
        EXPECT_EQ(check(row.companion, accepted), row.code);
        if (row.reason.isEmpty()) {
            EXPECT_TRUE(m_diagnostics.records.isEmpty());
        } else {
            ASSERT_EQ(m_diagnostics.records.size(), 1);
            EXPECT_EQ(m_diagnostics.records.first().fields.value(QStringLiteral("peerRefusedReason")), row.reason);
        }
        ::close(client);
        ::close(accepted);
    }
}
