/*
 * Accepts companion connections on a Unix socket in a detached thread, serves them one after
 * another and runs each request's handler on the main thread. start() prepares the socket and
 * launches acceptLoop(), which checks a peer and passes its connection to serve(). For each line
 * serve() posts a request and blocks until that call has run or been dropped. Thread and server
 * share one reference-counted state, so the destructor can mark it stopped, wake the thread and
 * return without joining. One mutex guards the stop flag and the current connection; diagnostics
 * have their own lock.
 */
#include "OsmetBridgeServer.h"

#include "DiagnosticsRecorder.h"
#include "MainThread.h"
#include "OsmetBridgeConnection.h"
#include "OsmetBridgeEnvelope.h"
#include "OsmetBridgeTransport.h"
#include "Platform/PeerIdentity.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <semaphore>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vrell {

namespace {

const QString diagnosticsComponent = QStringLiteral("osmet_bridge");

// Releases the reading thread when the main thread's call has run, or when
// the call is dropped because the server is gone.
class Turnstile {
public:
    // The semaphore is shared because the reader can wake and leave serve() while release() is
    // still running on the other thread.
    explicit Turnstile(std::shared_ptr<std::binary_semaphore> semaphore)
        : m_semaphore(std::move(semaphore))
    {
    }
    // Copies of the posted call share one Turnstile, so each request releases the semaphore once,
    // however often the call is copied.
    ~Turnstile() { m_semaphore->release(); }
    Turnstile(const Turnstile &) = delete;
    Turnstile &operator=(const Turnstile &) = delete;

private:
    std::shared_ptr<std::binary_semaphore> m_semaphore;
};

// Records for the bridge thread until the server is gone, so the recorder
// only has to outlive the server.
class GuardedDiagnostics final : public DiagnosticsRecorder {
public:
    explicit GuardedDiagnostics(DiagnosticsRecorder &target)
        : m_target(&target)
    {
    }
    void record(const QString &component, const QMap<QString, QString> &fields) override
    {
        // The lock is held through the recorder's call, so detach() waits for a record in progress
        // and nothing reaches the recorder after it returns.
        const std::lock_guard lock(m_mutex);
        if (m_target)
            m_target->record(component, fields);
    }
    void detach()
    {
        const std::lock_guard lock(m_mutex);
        m_target = nullptr;
    }

private:
    std::mutex m_mutex;
    // Null after detach(); later records are then dropped silently.
    DiagnosticsRecorder *m_target;
};

// Records refused peers sparingly: a process of the user that connects in a
// loop would otherwise add a record for every attempt. Bridge thread only.
class ThrottledRefusals final : public DiagnosticsRecorder {
public:
    ThrottledRefusals(DiagnosticsRecorder &target, std::shared_ptr<const Clock> clock)
        : m_target(target)
        , m_clock(std::move(clock))
    {
    }
    void record(const QString &component, const QMap<QString, QString> &fields) override
    {
        const Clock::MonotonicTime now = m_clock->monotonicNow();
        // With the 5 second interval, refusals at 0, 1, 2 and 6 seconds give two records: the
        // first at 0, then the one at 6 with peerRefusalsDropped set to 2.
        if (m_lastRecorded && now - *m_lastRecorded < OsmetBridgeServer::refusalRecordInterval) {
            ++m_dropped;
            return;
        }
        QMap<QString, QString> recorded = fields;
        if (m_dropped > 0)
            recorded.insert(QStringLiteral("peerRefusalsDropped"), QString::number(m_dropped));
        m_target.record(component, recorded);
        // The interval runs from the last written record, not from the last refusal, so a steady
        // storm still produces a record per interval.
        m_lastRecorded = now;
        m_dropped = 0;
    }

private:
    DiagnosticsRecorder &m_target;
    std::shared_ptr<const Clock> m_clock;
    std::optional<Clock::MonotonicTime> m_lastRecorded;
    qint64 m_dropped = 0;
};

} // namespace

// What the bridge thread shares with the server; it outlives the server
// until that thread has ended.
struct OsmetBridgeServer::Shared : std::enable_shared_from_this<Shared> {
    // `refusals` is built on the guarded member, not on the parameter of the same name, so
    // detach() silences refusals too. This needs `diagnostics` to stay declared before `refusals`.
    Shared(Handler handler, Disconnected disconnected, std::unique_ptr<PeerIdentity> identity,
           DiagnosticsRecorder &diagnostics, std::shared_ptr<const Clock> clock, std::chrono::milliseconds sendTimeout)
        : handler(std::move(handler))
        , disconnected(std::move(disconnected))
        , identity(std::move(identity))
        , diagnostics(diagnostics)
        , refusals(this->diagnostics, std::move(clock))
        , sendTimeout(sendTimeout)
    {
    }

    Handler handler;
    Disconnected disconnected;
    std::unique_ptr<PeerIdentity> identity;
    GuardedDiagnostics diagnostics;
    ThrottledRefusals refusals;
    const std::chrono::milliseconds sendTimeout;

    std::mutex mutex;
    // Guarded by `mutex`; the destructor sets it and nothing clears it.
    bool stopped = false;
    // Stays -1 until start() succeeds, which tells the destructor that there is no accept to wake.
    int listener = -1;
    // Guarded by `mutex`; lets the destructor abort the connection being served. Empty between
    // connections.
    std::shared_ptr<OsmetBridgeConnection> current;

    void acceptLoop();
    void serve(const std::shared_ptr<OsmetBridgeConnection> &connection);
    bool isStopped()
    {
        const std::lock_guard lock(mutex);
        return stopped;
    }
};

void OsmetBridgeServer::Shared::acceptLoop()
{
    using namespace std::chrono_literals;
    // Failed accepts pause for 50, 100, 200 ms and so on to 3200, then 5000 ms; an accepted
    // connection sets the pause back to 50.
    auto backOff = 50ms;
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        // Kept at once, before a later call can overwrite errno.
        const int error = errno;
        // The destructor's shutdown() makes a waiting accept4() fail, so the flag is tested before
        // the result is treated as an error. A peer accepted at that moment is closed unserved.
        if (isStopped()) {
            if (fd >= 0)
                ::close(fd);
            break;
        }
        // A signal that reached this thread interrupted the wait, nothing
        // more.
        if (fd < 0 && error == EINTR)
            continue;
        if (fd < 0) {
            diagnostics.record(diagnosticsComponent,
                               {{QStringLiteral("acceptFailed"), QString::fromLocal8Bit(std::strerror(error))}});
            // These errors concern the listener itself, so another try could not succeed.
            if (error == EBADF || error == EINVAL || error == ENOTSOCK)
                break;
            // Out of descriptors or an aborted peer: try again after a pause.
            std::this_thread::sleep_for(backOff);
            backOff = std::min(backOff * 2, std::chrono::milliseconds(5s));
            continue;
        }
        backOff = 50ms;
        OsmetBridgeTransport::applyTimeouts(fd, sendTimeout);
        // A refused peer is closed before a connection object exists, so neither the handler nor
        // the disconnected callback hears of it.
        try {
            OsmetBridgeTransport::verifyPeer(fd, *identity, refusals);
        } catch (const BridgeError &) {
            ::close(fd);
            continue;
        }
        const auto connection = std::make_shared<OsmetBridgeConnection>(fd);
        OsmetBridgeConnection::startWriter(connection);
        // Returns when the connection is over; until then further peers wait in the listen queue.
        serve(connection);
    }
    ::close(listener);
}

void OsmetBridgeServer::Shared::serve(const std::shared_ptr<OsmetBridgeConnection> &connection)
{
    {
        // Storing the connection and testing the flag under one lock leaves no gap to the
        // destructor: either it finds `current` and aborts it, or the flag is already seen here.
        const std::lock_guard lock(mutex);
        current = connection;
        if (stopped)
            connection->abort();
    }
    const auto turn = std::make_shared<std::binary_semaphore>(0);
    // A connection whose reply could not be written is cut off: none of what
    // it sent after that reaches the handler.
    const auto endIfCutOff = [&] {
        // Throwing is the way out of readLines() from inside its callback; the catch below treats
        // it as an ordinary end.
        if (isStopped() || connection->isAborted())
            throw BridgeError(QStringLiteral("connection_closed"));
    };
    try {
        OsmetBridgeTransport::readLines(connection->fd(), maximumRequestBytes, [&](const QByteArray &line) {
            endIfCutOff();
            const QJsonObject request = OsmetBridgeEnvelope::read(line);
            // The peer is checked again for each request, so one that no longer passes loses its
            // connection before the request reaches the handler.
            OsmetBridgeTransport::verifyPeer(connection->fd(), *identity, refusals);
            // The handler may keep the reply for long. A weak reference keeps that from holding
            // the connection alive, and a late reply simply does nothing.
            const std::weak_ptr<OsmetBridgeConnection> output = connection;
            const Reply reply = [output](const QVariantMap &message) {
                if (const auto connection = output.lock())
                    connection->send(message);
            };
            auto turnstile = std::make_shared<Turnstile>(turn);
            MainThread::post([shared = shared_from_this(), connection, request, reply, turnstile] {
                // The server may have stopped or the connection been cut off while the call was
                // queued, so both are tested again here.
                if (!shared->isStopped() && !connection->isAborted())
                    shared->handler(connection->id(), request, reply);
            });
            // Gives up this thread's share so that the posted call holds the last one. Without it
            // acquire() would wait forever for a release that this thread itself holds back.
            turnstile.reset();
            turn->acquire();
            // While its replies cannot be written the peer's next requests
            // stay unread: it is served again once they are written, or cut
            // off.
            connection->waitUntilWritten();
            endIfCutOff();
        });
    } catch (const BridgeError &) {
    }
    // Reached after a normal end of stream as well as after an error. Each earlier request has run
    // or been dropped by now, so this is the connection's last call on the main thread.
    MainThread::post([shared = shared_from_this(), id = connection->id()] {
        if (!shared->isStopped())
            shared->disconnected(id);
    });
    {
        // Cleared before close(), so the destructor cannot abort a connection that is already
        // closed.
        const std::lock_guard lock(mutex);
        current.reset();
    }
    connection->close();
}

OsmetBridgeServer::OsmetBridgeServer(Handler handler, Disconnected disconnected, std::unique_ptr<PeerIdentity> identity,
                                     DiagnosticsRecorder &diagnostics, std::shared_ptr<const Clock> clock,
                                     std::chrono::milliseconds sendTimeout)
    : m_shared(std::make_shared<Shared>(std::move(handler), std::move(disconnected), std::move(identity), diagnostics,
                                        std::move(clock), sendTimeout))
{
}

OsmetBridgeServer::~OsmetBridgeServer()
{
    // Wakes the bridge thread and lets it end on its own; nothing here waits
    // for it.
    m_shared->diagnostics.detach();
    const std::lock_guard lock(m_shared->mutex);
    m_shared->stopped = true;
    // shutdown() wakes a blocked accept4() but keeps the descriptor number taken until
    // acceptLoop() closes it, so the number cannot be reused under that thread.
    if (m_shared->listener >= 0)
        ::shutdown(m_shared->listener, SHUT_RDWR);
    if (m_shared->current)
        m_shared->current->abort();
}

void OsmetBridgeServer::start()
{
    OsmetBridgeTransport::verifyDirectory(true);
    const int fd = OsmetBridgeTransport::socket();
    try {
        const QString path = OsmetBridgeTransport::socketPath();
        const QByteArray encoded = QFile::encodeName(path);
        struct stat status { };
        // lstat() judges a symbolic link itself instead of its target, so a link is refused. A
        // leftover socket of this user is removed because bind() fails on an existing path.
        if (::lstat(encoded.constData(), &status) == 0) {
            if (status.st_uid != ::getuid() || !S_ISSOCK(status.st_mode))
                throw BridgeError(QStringLiteral("unsafe_bridge_endpoint"));
            ::unlink(encoded.constData());
        }
        const OsmetBridgeTransport::SocketAddress address = OsmetBridgeTransport::address(path);
        // The mode is narrowed before listen(), so no peer can connect while the socket still has
        // the mode that bind() gave it.
        if (::bind(fd, address.data(), address.length) != 0 || ::chmod(encoded.constData(), 0600) != 0
            || ::listen(fd, 4) != 0)
            throw BridgeError(QStringLiteral("bridge_listen_failed"));
    } catch (const BridgeError &) {
        ::close(fd);
        throw;
    }
    // Set before the thread is created, so acceptLoop() can read it without the lock.
    m_shared->listener = fd;
    std::thread([shared = m_shared] { shared->acceptLoop(); }).detach();
}

} // namespace vrell
