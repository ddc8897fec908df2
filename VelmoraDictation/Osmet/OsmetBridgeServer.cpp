#include "OsmetBridgeServer.h"

#include "DiagnosticsRecorder.h"
#include "OsmetBridgeEnvelope.h"
#include "OsmetBridgeTransport.h"
#include "Platform/PeerIdentity.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <semaphore>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vrell {

namespace {

const QString diagnosticsComponent = QStringLiteral("osmet_bridge");

// Only values JSON can carry; anything else would be lost or invented on
// the wire.
bool isJsonValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::QString:
    case QMetaType::QStringList:
        return true;
    case QMetaType::Double:
        return std::isfinite(value.toDouble());
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        return std::all_of(list.begin(), list.end(), isJsonValue);
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        return std::all_of(map.begin(), map.end(), isJsonValue);
    }
    default:
        return false;
    }
}

// The output side of one connection: a writer thread of its own that writes
// replies in order and ends after the close. Replies sent after the close
// are dropped.
class Connection {
public:
    Connection(int fd)
        : m_id(QUuid::createUuid())
        , m_fd(fd)
    {
    }

    const QUuid &id() const { return m_id; }
    int fd() const { return m_fd; }

    static void startWriter(const std::shared_ptr<Connection> &connection)
    {
        std::thread([connection] { connection->drain(); }).detach();
    }

    void send(const QVariantMap &reply)
    {
        const std::lock_guard lock(m_mutex);
        if (m_closing)
            return;
        m_pending.push_back(reply);
        m_wake.notify_one();
    }

    // Writes what was queued before, then shuts down and closes the socket.
    // Bridge thread only: it waits for the writer.
    void close()
    {
        std::unique_lock lock(m_mutex);
        m_closing = true;
        m_wake.notify_one();
        m_done.wait(lock, [this] { return m_closed; });
    }

    // Ends reading and writing at once, from any thread. Linux still hands
    // the reader what the peer had queued, so the reader asks `isAborted`
    // before it hands a line on.
    void abort()
    {
        m_aborted = true;
        ::shutdown(m_fd, SHUT_RDWR);
    }
    bool isAborted() const { return m_aborted; }

private:
    void drain()
    {
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_closing || !m_pending.empty(); });
            if (m_pending.empty()) {
                ::shutdown(m_fd, SHUT_RDWR);
                ::close(m_fd);
                m_closed = true;
                m_done.notify_all();
                return;
            }
            const QVariantMap reply = m_pending.front();
            m_pending.pop_front();
            lock.unlock();
            write(reply);
        }
    }

    void write(const QVariantMap &reply)
    {
        // A reply that cannot be written would leave the peer waiting for it
        // for ever: end the connection instead.
        if (!isJsonValue(reply)) {
            abort();
            return;
        }
        try {
            OsmetBridgeTransport::write(
                QJsonDocument(QJsonObject::fromVariantMap(reply)).toJson(QJsonDocument::Compact) + '\n', m_fd);
        } catch (const BridgeError &) {
            abort();
        }
    }

    const QUuid m_id;
    const int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<QVariantMap> m_pending;
    bool m_closing = false;
    bool m_closed = false;
    std::atomic<bool> m_aborted = false;
};

// Releases the reading thread when the main thread's call has run, or when
// the call is dropped because the server is gone.
class Turnstile {
public:
    explicit Turnstile(std::shared_ptr<std::binary_semaphore> semaphore)
        : m_semaphore(std::move(semaphore))
    {
    }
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
        if (m_lastRecorded && now - *m_lastRecorded < OsmetBridgeServer::refusalRecordInterval) {
            ++m_dropped;
            return;
        }
        QMap<QString, QString> recorded = fields;
        if (m_dropped > 0)
            recorded.insert(QStringLiteral("peerRefusalsDropped"), QString::number(m_dropped));
        m_target.record(component, recorded);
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
    bool stopped = false;
    int listener = -1;
    std::shared_ptr<Connection> current;

    void acceptLoop();
    void serve(const std::shared_ptr<Connection> &connection);
    bool isStopped()
    {
        const std::lock_guard lock(mutex);
        return stopped;
    }
};

void OsmetBridgeServer::Shared::acceptLoop()
{
    using namespace std::chrono_literals;
    auto backOff = 50ms;
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (isStopped()) {
            if (fd >= 0)
                ::close(fd);
            break;
        }
        if (fd < 0) {
            const int error = errno;
            diagnostics.record(diagnosticsComponent,
                               {{QStringLiteral("acceptFailed"), QString::fromLocal8Bit(std::strerror(error))}});
            if (error == EBADF || error == EINVAL || error == ENOTSOCK)
                break;
            // Out of descriptors or an aborted peer: try again after a pause.
            std::this_thread::sleep_for(backOff);
            backOff = std::min(backOff * 2, std::chrono::milliseconds(5s));
            continue;
        }
        backOff = 50ms;
        OsmetBridgeTransport::applyTimeouts(fd, sendTimeout);
        try {
            OsmetBridgeTransport::verifyPeer(fd, *identity, refusals);
        } catch (const BridgeError &) {
            ::close(fd);
            continue;
        }
        const auto connection = std::make_shared<Connection>(fd);
        Connection::startWriter(connection);
        serve(connection);
    }
    ::close(listener);
}

void OsmetBridgeServer::Shared::serve(const std::shared_ptr<Connection> &connection)
{
    {
        const std::lock_guard lock(mutex);
        current = connection;
        if (stopped)
            connection->abort();
    }
    const auto turn = std::make_shared<std::binary_semaphore>(0);
    // A connection whose reply could not be written is cut off: none of what
    // it sent after that reaches the handler.
    const auto endIfCutOff = [&] {
        if (isStopped() || connection->isAborted())
            throw BridgeError(QStringLiteral("connection_closed"));
    };
    try {
        OsmetBridgeTransport::readLines(connection->fd(), maximumRequestBytes, [&](const QByteArray &line) {
            endIfCutOff();
            const QJsonObject request = OsmetBridgeEnvelope::read(line);
            OsmetBridgeTransport::verifyPeer(connection->fd(), *identity, refusals);
            const std::weak_ptr<Connection> output = connection;
            const Reply reply = [output](const QVariantMap &message) {
                if (const auto connection = output.lock())
                    connection->send(message);
            };
            auto turnstile = std::make_shared<Turnstile>(turn);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [shared = shared_from_this(), connection, request, reply, turnstile] {
                    if (!shared->isStopped() && !connection->isAborted())
                        shared->handler(connection->id(), request, reply);
                },
                Qt::QueuedConnection);
            turnstile.reset();
            turn->acquire();
            endIfCutOff();
        });
    } catch (const BridgeError &) {
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [shared = shared_from_this(), id = connection->id()] {
            if (!shared->isStopped())
                shared->disconnected(id);
        },
        Qt::QueuedConnection);
    {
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
        if (::lstat(encoded.constData(), &status) == 0) {
            if (status.st_uid != ::getuid() || !S_ISSOCK(status.st_mode))
                throw BridgeError(QStringLiteral("unsafe_bridge_endpoint"));
            ::unlink(encoded.constData());
        }
        const OsmetBridgeTransport::SocketAddress address = OsmetBridgeTransport::address(path);
        if (::bind(fd, address.data(), address.length) != 0 || ::chmod(encoded.constData(), 0600) != 0
            || ::listen(fd, 4) != 0)
            throw BridgeError(QStringLiteral("bridge_listen_failed"));
    } catch (const BridgeError &) {
        ::close(fd);
        throw;
    }
    m_shared->listener = fd;
    std::thread([shared = m_shared] { shared->acceptLoop(); }).detach();
}

} // namespace vrell
