/*
 * Passes replies from the sending threads to one writer thread through a queue guarded by a mutex,
 * with one condition variable announcing changes. send serialises and queues, drain writes the
 * lines in order, and close waits until drain has closed the socket. abort only ends the traffic:
 * the writer keeps waiting and the descriptor stays open until close is called, so close must
 * follow even an aborted connection.
 */
#include "OsmetBridgeConnection.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vrell {

namespace {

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
        // JSON has no NaN or infinity, and Qt would write null in their place. One such value,
        // even in a nested list, rejects the whole reply.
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

} // namespace

OsmetBridgeConnection::OsmetBridgeConnection(int fd)
    : m_id(QUuid::createUuid())
    , m_fd(fd)
{
}

void OsmetBridgeConnection::startWriter(const std::shared_ptr<OsmetBridgeConnection> &connection)
{
    // The thread's own shared pointer keeps the mutex and queue alive until drain returns. Without
    // a running writer, close would wait for ever.
    std::thread([connection] { connection->drain(); }).detach();
}

void OsmetBridgeConnection::send(const QVariantMap &reply)
{
    // Serialised here, so that what waits is counted in bytes.
    const QByteArray line = isJsonValue(reply)
        ? QJsonDocument(QJsonObject::fromVariantMap(reply)).toJson(QJsonDocument::Compact) + '\n'
        : QByteArray();
    {
        const std::lock_guard lock(m_mutex);
        if (m_closing || m_aborted)
            return;
        if (m_unwrittenBytes + line.size() <= maximumUnwrittenBytes) {
            m_unwrittenBytes += line.size();
            m_pending.push_back(line);
            m_changed.notify_all();
            return;
        }
    }
    abort();
}

void OsmetBridgeConnection::waitUntilWritten()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_aborted || m_unwrittenBytes == 0; });
}

void OsmetBridgeConnection::close()
{
    std::unique_lock lock(m_mutex);
    m_closing = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_closed; });
}

void OsmetBridgeConnection::abort()
{
    const std::lock_guard lock(m_mutex);
    m_aborted = true;
    m_pending.clear();
    // Once closed, the descriptor's number may already name another file.
    if (!m_closed)
        ::shutdown(m_fd, SHUT_RDWR);
    m_changed.notify_all();
}

void OsmetBridgeConnection::drain()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_closing || !m_pending.empty(); });
        if (m_pending.empty()) {
            ::shutdown(m_fd, SHUT_RDWR);
            ::close(m_fd);
            // Set under the same lock as the closing of the descriptor, so abort sees either an
            // open socket or m_closed, nothing in between.
            m_closed = true;
            m_changed.notify_all();
            return;
        }
        const QByteArray line = std::move(m_pending.front());
        m_pending.pop_front();
        // Writing can block; unlocked, senders can go on queueing and abort can shut the socket
        // down to break the write off. A failing write also calls abort itself, which would
        // deadlock on a held mutex.
        lock.unlock();
        const bool written = write(line);
        lock.lock();
        // Subtracted only after the write, so that the line in progress still counts towards the
        // bound and waitUntilWritten waits for it.
        if (written)
            m_unwrittenBytes -= line.size();
        m_changed.notify_all();
    }
}

bool OsmetBridgeConnection::write(const QByteArray &line)
{
    // A reply that cannot be written would leave the peer waiting for it for
    // ever: end the connection instead.
    if (!line.isEmpty()) {
        try {
            OsmetBridgeTransport::write(line, m_fd);
            return true;
        } catch (const BridgeError &) {
        }
    }
    abort();
    return false;
}

} // namespace vrell
