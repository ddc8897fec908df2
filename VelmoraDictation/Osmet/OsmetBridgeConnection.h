#pragma once

#include "OsmetBridgeTransport.h"

#include <QByteArray>
#include <QUuid>
#include <QVariantMap>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace vrell {

// The output side of one served connection: a writer thread of its own
// writes replies in order and ends after the close. What it holds unwritten
// is bounded, so a peer that stops reading is cut off once its replies
// outgrow the bound or one of them makes no progress for the send time-out.
class OsmetBridgeConnection {
public:
    // The most a connection holds in replies not yet written.
    static constexpr qsizetype maximumUnwrittenBytes = 4 * OsmetBridgeTransport::maximumMessageBytes;

    explicit OsmetBridgeConnection(int fd);
    OsmetBridgeConnection(const OsmetBridgeConnection &) = delete;
    OsmetBridgeConnection &operator=(const OsmetBridgeConnection &) = delete;

    const QUuid &id() const { return m_id; }
    int fd() const { return m_fd; }

    static void startWriter(const std::shared_ptr<OsmetBridgeConnection> &connection);

    // Queues one reply, from any thread. Dropped after the close; one that
    // cannot be written, or that would pass the bound, cuts the connection
    // off.
    void send(const QVariantMap &reply);

    // Bridge thread: returns once every reply queued so far is written, or
    // the connection is cut off.
    void waitUntilWritten();

    // Writes what was queued before, then shuts down and closes the socket.
    // Bridge thread only: it waits for the writer.
    void close();

    // Ends reading and writing at once, from any thread, and drops what is
    // still queued. Linux still hands the reader what the peer had queued,
    // so the reader asks `isAborted` before it hands a line on.
    void abort();
    bool isAborted() const { return m_aborted; }

private:
    void drain();
    // False when the line could not be written; the connection is then cut
    // off.
    bool write(const QByteArray &line);

    const QUuid m_id;
    const int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Each a serialised reply with its newline; an empty one could not be
    // serialised.
    std::deque<QByteArray> m_pending;
    // The pending lines and the one being written.
    qsizetype m_unwrittenBytes = 0;
    bool m_closing = false;
    bool m_closed = false;
    std::atomic<bool> m_aborted = false;
};

} // namespace vrell
