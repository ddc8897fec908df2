/*
 * Runs the bridge server and its clients in one process over a Unix socket and checks which peers
 * are served, which requests are read and what ends a connection. The server accepts and reads on
 * a thread of its own and queues each request to the main thread, where the fixture's handler
 * records it and answers through the reply function. A test therefore has to keep the main event
 * loop running while it waits for a request, a reply or a disconnection. The handler's lists need
 * no lock, as they belong to the main thread, while the diagnostics and the clock are shared with
 * the bridge thread. Several tests look into /proc to find the server's sockets and its thread.
 */
#include "BridgeTestClient.h"
#include "Clock.h"
#include "DiagnosticsRecorder.h"
#include "FileModes.h"
#include "Osmet/BridgeError.h"
#include "Osmet/OsmetBridgeConnection.h"
#include "Osmet/OsmetBridgeServer.h"
#include "Osmet/OsmetBridgeTransport.h"
#include "Platform/PeerIdentity.h"
#include "Platform/PlatformServices.h"
#include "ScopedEnvironment.h"
#include "WaitForEvent.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <optional>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace vrell;
using vrell::testing::fileMode;
using vrell::testing::ScopedEnvironment;
using vrell::testing::waitForEvent;

namespace {

// Diagnostics written from the bridge thread and read from the test.
class LockedDiagnostics final : public DiagnosticsRecorder {
public:
    // Flattens a record to its component and field names, without the values. QMap keeps its keys
    // sorted, so peerRefusedReason and peerRefused give "osmet_bridge
    // peerRefused,peerRefusedReason" in whatever order they were inserted; the tests compare with
    // that text.
    void record(const QString &component, const QMap<QString, QString> &fields) override
    {
        const std::lock_guard lock(m_mutex);
        m_records.append(component + QLatin1Char(' ') + fields.keys().join(u','));
        m_fields.append(fields);
    }
    QStringList records() const
    {
        const std::lock_guard lock(m_mutex);
        return m_records;
    }
    // Returns a copy taken under the lock, so a caller can walk through it while the bridge thread
    // goes on recording.
    QList<QMap<QString, QString>> fields() const
    {
        const std::lock_guard lock(m_mutex);
        return m_fields;
    }

private:
    // Mutable because the const readers have to lock it too.
    mutable std::mutex m_mutex;
    QStringList m_records;
    QList<QMap<QString, QString>> m_fields;
};

// A clock that moves only when the test advances it, read on the bridge
// thread.
class SharedManualClock final : public Clock {
public:
    // Both times come from the one counter, which starts at zero, so a single advance moves the
    // wall clock and the monotonic clock together.
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(m_elapsed.load().count(), Qt::UTC); }
    MonotonicTime monotonicNow() const override { return MonotonicTime(m_elapsed.load()); }
    // The load and the store are two steps, so one thread at a time may advance the clock; the
    // bridge thread just reads it.
    void advance(std::chrono::milliseconds step) { m_elapsed = m_elapsed.load() + step; }

private:
    std::atomic<std::chrono::milliseconds> m_elapsed{};
};

using Client = vrell::testing::BridgeTestClient;

// The listening socket of this process bound to the bridge's path.
std::optional<int> bridgeListener()
{
    // Accepted connections report the same local path as the socket they came from, so the path
    // alone does not identify the listener; SO_ACCEPTCONN tells the two apart.
    const QByteArray path = QFile::encodeName(OsmetBridgeTransport::socketPath());
    // QDir lists sockets under the System filter; with Files alone the descriptors looked for here
    // would be left out.
    for (const QString &name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        const int fd = name.toInt();
        int listening = 0;
        socklen_t size = sizeof listening;
        sockaddr_un local{};
        socklen_t length = sizeof local;
        // An entry that is no socket, or whose descriptor has been closed since the listing, fails
        // getsockopt and is passed over.
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening == 1
            && ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0 && local.sun_family == AF_UNIX
            && path == local.sun_path)
            return fd;
    }
    return std::nullopt;
}

// Gives an empty string when the thread has ended or the file cannot be opened, which the callers
// treat as no match.
QString taskFile(pid_t thread, const char *name)
{
    QFile file(QStringLiteral("/proc/self/task/%1/%2").arg(thread).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// The thread of this process blocked in accept on `listener`.
std::optional<pid_t> threadAccepting(int listener)
{
    // The kernel shows a blocked thread's system call as its decimal number followed by the
    // arguments in hexadecimal. Where accept4 is 288, listener 11 gives "288 0xb ". The trailing
    // space keeps descriptor 0xb from matching 0xb1.
    const QString expected = QStringLiteral("%1 0x%2 ").arg(SYS_accept4).arg(listener, 0, 16);
    for (const QString &name : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // A thread that is running shows no call number, so a match means that it is really
        // waiting in accept.
        if (taskFile(name.toInt(), "syscall").startsWith(expected))
            return pid_t(name.toInt());
    }
    return std::nullopt;
}

// Counts how often the thread has given up the processor by blocking, so a higher value later
// shows that it woke and blocked again. Gives -1 when the thread's status cannot be read.
qint64 voluntarySwitches(pid_t thread)
{
    for (const QString &line : taskFile(thread, "status").split(QLatin1Char('\n'))) {
        // Matching from the start of the line keeps out the "nonvoluntary_ctxt_switches:" line,
        // which contains the same words.
        if (line.startsWith(QStringLiteral("voluntary_ctxt_switches:")))
            return line.section(QLatin1Char(':'), 1).trimmed().toLongLong();
    }
    return -1;
}

// The result carries its own line end, so several requests can be joined into one send; a case
// that adds the line end itself chops it off first.
QByteArray request(const QString &id, const QString &method)
{
    return vrell::testing::bridgeRequest(id, method);
}

} // namespace

// Gives each test its own runtime directory and a server whose handlers record what reaches the
// main thread. The identity, clock and send time-out are handed over in startServer, so a test
// changes them before that call; m_echo and m_answer are read at each request and can change at
// any time.
class BridgeServerTest : public ::testing::Test {
protected:
    // Has to come before the socket path is asked for, so that the bridge's files land in this
    // test's temporary directory.
    void SetUp() override { m_environment.set("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path())); }

    // Echoes each request's id and method, unless `m_echo` is off or
    // `m_answer` answers instead.
    void startServer(CompanionIdentity companion = vrell::testing::thisExecutableIdentity())
    {
        m_server = std::make_unique<OsmetBridgeServer>(
            [this](const QUuid &connection, const QJsonObject &request, const OsmetBridgeServer::Reply &reply) {
                // Recorded before any answer is given, so an m_answer that looks at m_handled
                // already finds the current request in it: the size is 1 during the first.
                m_handled.append(request);
                m_connections.append(connection);
                // Kept so that a test can reply late, repeatedly, or after the peer has gone.
                m_replies.append(reply);
                if (m_answer)
                    m_answer(reply);
                else if (m_echo)
                    reply({{QStringLiteral("id"), request.value(QStringLiteral("id")).toString()},
                           {QStringLiteral("method"), request.value(QStringLiteral("method")).toString()}});
            },
            [this](const QUuid &connection) { m_disconnected.append(connection); },
            PlatformServices::makePeerIdentity(companion), m_diagnostics, m_clock, m_sendTimeout);
        // If start throws, m_server already holds the new server; a later startServer or the
        // fixture's end destroys it.
        m_server->start();
    }

    // Declared before the server and so destroyed after it: the directory outlives the socket
    // inside it.
    QTemporaryDir m_runtime;
    ScopedEnvironment m_environment;
    LockedDiagnostics m_diagnostics;
    std::shared_ptr<SharedManualClock> m_clock = std::make_shared<SharedManualClock>();
    std::chrono::milliseconds m_sendTimeout = std::chrono::seconds(OsmetBridgeTransport::sendTimeoutSeconds);
    bool m_echo = true;
    std::function<void(const OsmetBridgeServer::Reply &reply)> m_answer;
    QList<QJsonObject> m_handled;
    QList<QUuid> m_connections;
    QList<OsmetBridgeServer::Reply> m_replies;
    QList<QUuid> m_disconnected;
    // Declared last, so it is destroyed first, while the lists, diagnostics and functions its
    // handlers use still exist.
    std::unique_ptr<OsmetBridgeServer> m_server;
};

TEST_F(BridgeServerTest, AnswersOneReplyPerRequestOnAPrivateSocket)
{
    startServer();
    EXPECT_EQ(fileMode(OsmetBridgeTransport::socketPath()), 0600);
    EXPECT_EQ(fileMode(OsmetBridgeTransport::directory()), 0700);
    Client client;
    // Both lines go out in one send, so the server has to split them itself and keep their order.
    // The second has an empty method, which is accepted, unlike an empty id.
    client.send(request(QStringLiteral("1"), QStringLiteral("status")) + request(QStringLiteral("2"), QString()));
    const auto first = client.nextReply();
    const auto second = client.nextReply();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->value(QStringLiteral("id")).toString(), QStringLiteral("1"));
    EXPECT_EQ(first->value(QStringLiteral("method")).toString(), QStringLiteral("status"));
    EXPECT_EQ(second->value(QStringLiteral("id")).toString(), QStringLiteral("2"));
    client.close();
    // The disconnection is reported through the event loop, so it has to be waited for.
    EXPECT_TRUE(vrell::testing::waitForEvent([&] { return m_disconnected.size() == 1; }));
    EXPECT_EQ(m_disconnected.first(), m_connections.first());
}

TEST_F(BridgeServerTest, AcceptsEnvelopesUpToTheirLimits)
{
    startServer();
    QJsonObject largest{{QStringLiteral("id"), QString(128, u'i')}, {QStringLiteral("method"), QString(32, u'm')}};
    Client client;
    const QByteArray padded = QJsonDocument(largest).toJson(QJsonDocument::Compact);
    // The 9 is the length of the added member without its text, that is ,"pad":"" with its comma.
    // The object measures 181 bytes before it, so the padding is 16384 - 181 - 9 = 16194
    // characters.
    largest.insert(QStringLiteral("pad"), QString(16384 - padded.size() - 9, u'p'));
    const QByteArray line = QJsonDocument(largest).toJson(QJsonDocument::Compact);
    ASSERT_EQ(line.size(), 16384);
    // The line end is not counted against the limit: 16385 bytes are sent, 16384 of them the
    // envelope.
    client.send(line + '\n');
    const auto reply = client.nextReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value(QStringLiteral("id")).toString(), QString(128, u'i'));
}

TEST_F(BridgeServerTest, EndsTheConnectionWithoutAReplyOnABadRequest)
{
    startServer();
    struct Case {
        const char *name;
        QByteArray line;
    };
    // The id and method rows go one byte past the lengths accepted in the test above, 128 and 32.
    // The first row is 16421 bytes long: 35 before the padding, 16384 of padding and 2 after it.
    const QList<Case> cases{
        {"over 16384 bytes",
         QByteArray("{\"id\":\"1\",\"method\":\"status\",\"pad\":\"") + QByteArray(16384, 'p') + "\"}"},
        {"empty id", request(QString(), QStringLiteral("status")).chopped(1)},
        {"numeric id", "{\"id\":1,\"method\":\"status\"}"},
        {"id of 129 bytes", request(QString(129, u'i'), QStringLiteral("status")).chopped(1)},
        {"method of 33 bytes", request(QStringLiteral("1"), QString(33, u'm')).chopped(1)},
        {"no method", "{\"id\":\"1\"}"},
        {"array", "[{\"id\":\"1\",\"method\":\"status\"}]"},
        {"bare string", "\"status\""},
        {"not JSON", "{\"id\":"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // The list grows from row to row, so each row waits for one disconnection more than it
        // started with.
        const qsizetype disconnectedBefore = m_disconnected.size();
        Client client;
        client.send(row.line + '\n');
        EXPECT_EQ(client.nextReply(), std::nullopt);
        EXPECT_TRUE(vrell::testing::waitForEvent([&] { return m_disconnected.size() == disconnectedBefore + 1; }));
    }
    // Checked once after all rows: no bad line may reach the handler, even though its connection
    // was accepted.
    EXPECT_TRUE(m_handled.isEmpty());
}

// One peer is served at a time. The second can connect and send, but its request stays unread
// until the first has closed.
TEST_F(BridgeServerTest, ServesASecondClientAfterTheFirst)
{
    startServer();
    Client first;
    first.send(request(QStringLiteral("a"), QStringLiteral("status")));
    ASSERT_TRUE(first.nextReply());
    Client second;
    second.send(request(QStringLiteral("b"), QStringLiteral("status")));
    // Sent after the second client's request, handled before it.
    first.send(request(QStringLiteral("a2"), QStringLiteral("status")));
    ASSERT_TRUE(first.nextReply());
    ASSERT_EQ(m_handled.size(), 2);
    EXPECT_EQ(m_handled.last().value(QStringLiteral("id")).toString(), QStringLiteral("a2"));
    // Frees the server for the second client; without this its reply would not come.
    first.close();
    const auto reply = second.nextReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value(QStringLiteral("id")).toString(), QStringLiteral("b"));
    EXPECT_NE(m_connections.first(), m_connections.last());
}

TEST_F(BridgeServerTest, KeepsAcceptingAfterRunningOutOfDescriptors)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers open descriptors of their own to check a virtual call's
    // object the first time they meet its type, and to report: with none
    // left, every such check in the server's start and accept loop fails.
    GTEST_SKIP() << "the sanitizers need the descriptors this test takes away";
#endif
    // Made while descriptors are still to be had; connecting later needs no new one.
    Client client(Client::Connect::later);
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    // Keeps the loop below to at most about 4096 rounds on a system with a far higher limit,
    // without raising a lower one.
    lowered.rlim_cur = std::min<rlim_t>(original.rlim_cur, 4096);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    QList<int> filler;
    // Takes the free descriptors until dup fails at the limit. Descriptor 0 has to be open, or the
    // list would stay empty.
    for (int fd; (fd = ::dup(0)) >= 0;)
        filler.append(fd);
    // One descriptor left, for the listening socket: the first accept finds
    // none.
    ::close(filler.takeLast());
    OsmetBridgeTransport::verifyDirectory(true);
    startServer();
    client.connect();
    // The outcome is checked only after the descriptors and the limit are restored; a fatal
    // assertion here would leave the rest of the process without any.
    const bool failed = vrell::testing::waitForEvent(
        [&] { return m_diagnostics.records().contains(QStringLiteral("osmet_bridge acceptFailed")); });
    for (const int fd : filler)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
    EXPECT_TRUE(failed);
    // The client is still connected from before: its connection waited in the listener's queue
    // through the failed accepts and is taken once descriptors are free.
    client.send(request(QStringLiteral("1"), QStringLiteral("status")));
    const auto reply = client.nextReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value(QStringLiteral("id")).toString(), QStringLiteral("1"));
}

TEST_F(BridgeServerTest, AVanishedPeerOnlyEndsItsConnection)
{
    // The request is left unanswered, so its reply function can be called after the peer has gone.
    m_echo = false;
    startServer();
    {
        // The inner scope closes this client's socket while the server still holds the connection.
        Client gone;
        gone.send(request(QStringLiteral("1"), QStringLiteral("start")));
        ASSERT_TRUE(vrell::testing::waitForEvent([&] { return m_replies.size() == 1; }));
    }
    // Without MSG_NOSIGNAL the late event would end this process.
    const QVariantMap event{{QStringLiteral("event"), QStringLiteral("segment")},
                            {QStringLiteral("text"), QString(65536, u'x')}};
    m_replies.first()(event);
    m_replies.first()(event);
    ASSERT_TRUE(vrell::testing::waitForEvent([&] { return m_disconnected.size() == 1; }));
    // A reply function outlives its connection: a call after the reported disconnection must
    // neither fail nor disturb the next peer.
    m_replies.first()(event);

    m_echo = true;
    Client next;
    next.send(request(QStringLiteral("2"), QStringLiteral("status")));
    ASSERT_TRUE(next.nextReply());
}

TEST_F(BridgeServerTest, AnUnwritableReplyEndsTheConnectionInsteadOfHangingThePeer)
{
    m_echo = false;
    startServer();
    Client client;
    client.send(request(QStringLiteral("1"), QStringLiteral("status")));
    ASSERT_TRUE(vrell::testing::waitForEvent([&] { return m_replies.size() == 1; }));
    // JSON has no form for NaN, so this reply cannot be written. The peer has to see the
    // connection end, as it would otherwise wait for an answer that will not come.
    m_replies.first()({{QStringLiteral("hostTimeSeconds"), std::numeric_limits<double>::quiet_NaN()}});
    EXPECT_EQ(client.nextReply(), std::nullopt);
    EXPECT_TRUE(vrell::testing::waitForEvent([&] { return m_disconnected.size() == 1; }));
}

TEST_F(BridgeServerTest, HandsNothingMoreOnFromAPeerWhoseReplyCouldNotBeWritten)
{
    m_sendTimeout = std::chrono::milliseconds(100);
    startServer();
    Client stalled;
    // The first request's reply outgrows the socket's buffers; this peer
    // never reads, so its write times out and cuts the connection off while
    // the rest of its requests wait unread.
    m_answer = [&](const OsmetBridgeServer::Reply &reply) {
        // The wait below runs the event loop, so a further request would enter this handler again.
        // It returns at once then, but has already been counted in m_handled, where the test finds
        // it.
        if (m_handled.size() > 1)
            return;
        reply({{QStringLiteral("text"), QString(1'000'000, u'x')}});
        // Holds the first request in the handler until the connection is cut, so the remaining
        // requests meet a connection that has already ended.
        EXPECT_TRUE(waitForEvent([&] { return stalled.isHungUp(); }));
    };
    QByteArray requests;
    for (int index = 1; index <= 50; ++index)
        requests += request(QString::number(index), QStringLiteral("status"));
    stalled.send(requests);
    ASSERT_TRUE(waitForEvent([&] { return m_disconnected.size() == 1; }));
    ASSERT_EQ(m_handled.size(), 1);
    EXPECT_EQ(m_handled.first().value(QStringLiteral("id")).toString(), QStringLiteral("1"));

    // Needed for the next client: its request makes m_handled longer than one, so the old function
    // would return without a reply.
    m_answer = nullptr;
    Client next;
    next.send(request(QStringLiteral("next"), QStringLiteral("status")));
    const auto reply = next.nextReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value(QStringLiteral("id")).toString(), QStringLiteral("next"));
}

// The router keeps sending to a companion that stopped reading (a
// narration's events): once its unwritten replies pass the bound it is cut
// off, long before its send time-out, and the next peer is served.
TEST_F(BridgeServerTest, ACompanionThatNeverReadsIsCutOffOnceItsRepliesPassTheBound)
{
    // An hour rules the time-out out as the cause, which leaves the bound on unwritten bytes.
    m_sendTimeout = std::chrono::hours(1);
    const QVariantMap large{{QStringLiteral("text"), QString(1'000'000, u'x')}};
    m_answer = [&](const OsmetBridgeServer::Reply &reply) { reply(large); };
    startServer();
    Client stalled;
    QByteArray requests;
    for (int index = 1; index <= 200; ++index)
        requests += request(QString::number(index), QStringLiteral("status"));
    stalled.send(requests);
    ASSERT_TRUE(waitForEvent([&] { return !m_handled.isEmpty(); }));

    // The first reply stays unwritten; the bound holds it and a few more.
    const qsizetype boundInReplies = OsmetBridgeConnection::maximumUnwrittenBytes / 1'000'000;
    qsizetype events = 0;
    // Allows one event more than the whole replies that fit in the bound, on top of the first
    // reply. If 4 fitted, 5 events would bring 6 replies of a little over 1 MB, well past it, so a
    // peer still connected then was not cut off.
    while (!stalled.isHungUp() && events <= boundInReplies) {
        m_replies.first()(large);
        ++events;
    }
    ASSERT_TRUE(stalled.isHungUp()) << "still served with " << events + 1 << " replies of 1 MB unwritten";
    ASSERT_TRUE(waitForEvent([&] { return m_disconnected.size() == 1; }));
    // The other 199 requests were sent in the same go, but none may be read while the first reply
    // is unwritten.
    EXPECT_EQ(m_handled.size(), 1);

    m_answer = nullptr;
    Client next;
    next.send(request(QStringLiteral("next"), QStringLiteral("status")));
    const auto reply = next.nextReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value(QStringLiteral("id")).toString(), QStringLiteral("next"));
}

// A companion that sends its requests and never reads: none is read after
// the first, whose reply cannot be written, until the send time-out cuts the
// companion off.
TEST_F(BridgeServerTest, ReadsNoRequestOfACompanionWhileItsRepliesCannotBeWritten)
{
    // Short, because here the time-out is what ends the connection: a single large reply stays
    // below the bound that the previous test exceeds.
    m_sendTimeout = std::chrono::milliseconds(500);
    m_answer = [&](const OsmetBridgeServer::Reply &reply) {
        reply({{QStringLiteral("text"), QString(1'000'000, u'x')}});
    };
    startServer();
    Client stalled;
    QByteArray requests;
    for (int index = 1; index <= 200; ++index)
        requests += request(QString::number(index), QStringLiteral("status"));
    stalled.send(requests);
    ASSERT_TRUE(waitForEvent([&] { return m_disconnected.size() == 1; }));
    // Each request that was read would have been recorded here, so a server that went on reading
    // would show more than one.
    EXPECT_EQ(m_handled.size(), 1);

    m_answer = nullptr;
    Client next;
    next.send(request(QStringLiteral("next"), QStringLiteral("status")));
    ASSERT_TRUE(next.nextReply());
}

// A signal that reaches the bridge thread while it waits for a peer only
// interrupts the wait: no failed accept is recorded.
TEST_F(BridgeServerTest, ASignalWhileWaitingForAPeerIsNoFailure)
{
    // The empty braces leave sa_flags at zero, so SA_RESTART is off and accept returns with EINTR
    // instead of being resumed by the kernel.
    struct sigaction handled { };
    // A handler that does nothing is still needed: by default SIGUSR1 ends the process, and an
    // ignored signal would not interrupt the wait.
    handled.sa_handler = [](int) {};
    sigemptyset(&handled.sa_mask);
    struct sigaction previous { };
    ASSERT_EQ(::sigaction(SIGUSR1, &handled, &previous), 0);
    startServer();
    const std::optional<int> listener = bridgeListener();
    ASSERT_TRUE(listener);
    std::optional<pid_t> bridgeThread;
    // The signal must find the thread inside accept, or there would be no wait to interrupt.
    ASSERT_TRUE(waitForEvent([&] { return (bridgeThread = threadAccepting(*listener)).has_value(); }));
    const qint64 switches = voluntarySwitches(*bridgeThread);
    // tgkill names the thread; a signal sent to the whole process could be taken by the main
    // thread instead.
    ASSERT_EQ(::syscall(SYS_tgkill, ::getpid(), *bridgeThread, SIGUSR1), 0);
    // Back in accept after having left it.
    ASSERT_TRUE(waitForEvent(
        [&] { return voluntarySwitches(*bridgeThread) > switches && threadAccepting(*listener) == bridgeThread; }));
    EXPECT_FALSE(m_diagnostics.records().contains(QStringLiteral("osmet_bridge acceptFailed")));

    Client client;
    client.send(request(QStringLiteral("1"), QStringLiteral("status")));
    ASSERT_TRUE(client.nextReply());
    ::sigaction(SIGUSR1, &previous, nullptr);
}

TEST_F(BridgeServerTest, RefusesAnUncheckedPeerSilently)
{
    // The default identity does not match this test's executable, so every client here is refused.
    startServer(CompanionIdentity{});
    Client client;
    try {
        client.send(request(QStringLiteral("1"), QStringLiteral("start")));
    } catch (const BridgeError &) {
        // The refusal can close the connection before the request is written.
    }
    // Also waits until the server has closed the connection, by which time the refusal has been
    // recorded.
    EXPECT_EQ(client.nextReply(), std::nullopt);
    // A served connection queues its disconnection before its socket closes.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_handled.isEmpty());
    EXPECT_TRUE(m_disconnected.isEmpty());
    EXPECT_TRUE(m_diagnostics.records().contains(QStringLiteral("osmet_bridge peerRefused,peerRefusedReason")));
}

TEST_F(BridgeServerTest, RecordsAStormOfRefusedPeersSparingly)
{
    startServer(CompanionIdentity{});
    const auto refusePeers = [](int count) {
        for (int index = 0; index < count; ++index) {
            // One client after the other: each is refused and closed before the next connects, so
            // the count is exact.
            Client client;
            // Ended by the server once the refusal is recorded.
            EXPECT_EQ(client.nextReply(), std::nullopt);
        }
    };
    const auto refusals = [&] {
        QList<QMap<QString, QString>> refused;
        for (const auto &fields : m_diagnostics.fields()) {
            if (fields.contains(QStringLiteral("peerRefused")))
                refused.append(fields);
        }
        return refused;
    };
    refusePeers(20);
    // Of the 20 refusals the first is recorded and 19 are merely counted.
    ASSERT_EQ(refusals().size(), 1);
    EXPECT_FALSE(refusals().first().contains(QStringLiteral("peerRefusalsDropped")));

    // One millisecond short of the interval, the next refusal is still held back and makes the
    // count 20. The further millisecond completes the interval, and the refusal after it is
    // recorded with "20" dropped; it does not count itself.
    m_clock->advance(OsmetBridgeServer::refusalRecordInterval - std::chrono::milliseconds(1));
    refusePeers(1);
    EXPECT_EQ(refusals().size(), 1);
    m_clock->advance(std::chrono::milliseconds(1));
    refusePeers(1);
    ASSERT_EQ(refusals().size(), 2);
    EXPECT_EQ(refusals().last().value(QStringLiteral("peerRefusalsDropped")), QStringLiteral("20"));
    EXPECT_EQ(refusals().last().value(QStringLiteral("peerRefused")), QStringLiteral("peer_signature_rejected"));
}

TEST_F(BridgeServerTest, ReplacesAStaleSocketButNothingElse)
{
    OsmetBridgeTransport::verifyDirectory(true);
    const QByteArray path = QFile::encodeName(OsmetBridgeTransport::socketPath());
    {
        // Binding creates the socket file and closing does not remove it, which leaves a socket
        // nobody listens on, as after a crash.
        const int stale = OsmetBridgeTransport::socket();
        const auto address = OsmetBridgeTransport::address(OsmetBridgeTransport::socketPath());
        ASSERT_EQ(::bind(stale, address.data(), address.length), 0);
        ::close(stale);
    }
    startServer();
    Client client;
    client.send(request(QStringLiteral("1"), QStringLiteral("status")));
    ASSERT_TRUE(client.nextReply());
    // The first server must be gone before the path is put to other uses below.
    m_server.reset();

    struct Case {
        const char *name;
        std::function<void()> make;
    };
    const QList<Case> cases{
        {"a regular file",
         [&] {
             QFile file(QFile::decodeName(path));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         }},
        {"a symbolic link", [&] { (void)!::symlink("/tmp", path.constData()); }},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        ::unlink(path.constData());
        row.make();
        // Stays empty if startServer throws nothing, so a server that accepts the path fails the
        // comparison.
        QString code;
        try {
            startServer();
        } catch (const BridgeError &error) {
            code = error.code();
        }
        EXPECT_EQ(code, QStringLiteral("unsafe_bridge_endpoint"));
        struct stat status { };
        // lstat looks at the link itself rather than its target. That the item exists and is no
        // socket shows that the refused start did not put its own socket in its place.
        EXPECT_EQ(::lstat(path.constData(), &status), 0);
        EXPECT_FALSE(S_ISSOCK(status.st_mode));
    }
    ::unlink(path.constData());
}

TEST_F(BridgeServerTest, GoingAwayNeverWaitsForTheBridgeThread)
{
    startServer();
    Client served;
    // Connects while the other client is being served, so it is still waiting in the listener's
    // queue when the server goes.
    Client waiting;
    served.send(request(QStringLiteral("1"), QStringLiteral("status")));
    // Without running the event loop: the bridge thread queues the call and
    // then waits for the main thread. Joining it here would never return.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    m_server.reset();
    // Runs the call the bridge thread had queued. The server is gone by now, so it must not reach
    // the handlers, which the empty lists below confirm.
    QCoreApplication::processEvents();
    EXPECT_EQ(served.nextReply(), std::nullopt);
    EXPECT_EQ(waiting.nextReply(), std::nullopt);
    EXPECT_TRUE(m_handled.isEmpty());
    EXPECT_TRUE(m_disconnected.isEmpty());
}

TEST_F(BridgeServerTest, AcceptedConnectionsAreCloseOnExecWithBothTimeouts)
{
    startServer();
    Client client;
    client.send(request(QStringLiteral("1"), QStringLiteral("status")));
    // The reply shows that the connection has been accepted, so its descriptor exists when the
    // search starts.
    ASSERT_TRUE(client.nextReply());
    // The served end: a socket of this process bound to the bridge's path
    // that is not the listening one.
    const QByteArray path = QFile::encodeName(OsmetBridgeTransport::socketPath());
    // The client's end is in this process too, but it is not bound to the path and so does not
    // match; that leaves the served end.
    QList<int> accepted;
    for (const QString &name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        const int fd = name.toInt();
        int listening = 0;
        socklen_t size = sizeof listening;
        sockaddr_un local{};
        socklen_t length = sizeof local;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0 && local.sun_family == AF_UNIX
            && path == local.sun_path)
            accepted.append(fd);
    }
    ASSERT_EQ(accepted.size(), 1);
    // Without this flag a program started by the process would inherit the connection and could
    // keep it open after the server closed it.
    EXPECT_TRUE(::fcntl(accepted.first(), F_GETFD) & FD_CLOEXEC);
    timeval timeout{};
    socklen_t length = sizeof timeout;
    ASSERT_EQ(::getsockopt(accepted.first(), SOL_SOCKET, SO_SNDTIMEO, &timeout, &length), 0);
    EXPECT_EQ(timeout.tv_sec, OsmetBridgeTransport::sendTimeoutSeconds);
    ASSERT_EQ(::getsockopt(accepted.first(), SOL_SOCKET, SO_RCVTIMEO, &timeout, &length), 0);
    EXPECT_EQ(timeout.tv_sec, OsmetBridgeTransport::receiveTimeoutSeconds);
}
