/*
 * Carries one request, to come forward, from a second start of the program to the instance already
 * running. On the running side listen() opens the socket, accept() checks the user behind each
 * connection, and readFrom() compares the bytes with the fixed message before it emits
 * activationRequested(). The second start calls request(), which blocks on a socket of its own and
 * so needs no running event loop.
 */
#include "InstanceActivation.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrell {
namespace {

// Counted from the moment a connection is accepted; bytes that arrive do not extend it.
constexpr std::chrono::milliseconds peerPatience{2000};

// The kernel supplies these credentials, so the peer has no say in them. A closed descriptor or a
// failed query counts as another user.
bool isSameUser(const QLocalSocket &socket)
{
    struct ucred credentials { };
    socklen_t length = sizeof credentials;
    const int descriptor = int(socket.socketDescriptor());
    if (descriptor < 0 || ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return length == sizeof credentials && credentials.uid == ::getuid();
}

// Only a socket of this user is taken for one a finished instance left
// behind; any other file of that name is not ours to delete.
bool removeLeftoverSocket(const QString &socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    struct stat status { };
    // lstat does not follow a symbolic link, so a link of this name is judged as a link and left
    // in place. A path that does not exist counts as success, since nothing has to be removed.
    if (::lstat(path.constData(), &status) != 0)
        return errno == ENOENT;
    if (!S_ISSOCK(status.st_mode) || status.st_uid != ::geteuid())
        return false;
    return ::unlink(path.constData()) == 0 || errno == ENOENT;
}

} // namespace

InstanceActivation::InstanceActivation(QObject *parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceActivation::accept);
}

InstanceActivation::~InstanceActivation() = default;

bool InstanceActivation::listen(const QString &socketPath)
{
    if (!removeLeftoverSocket(socketPath))
        return false;
    return m_server->listen(socketPath);
}

void InstanceActivation::accept()
{
    // Takes all waiting connections in one go; a later signal for one already taken gets null and
    // does nothing.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!isSameUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // A peer that never finishes its message is not waited for.
        QTimer::singleShot(peerPatience, socket, [socket] { socket->abort(); });
        // The message may have arrived before readyRead was connected, in which case no further
        // signal need come, so the buffer is tried once directly.
        readFrom(socket);
    }
}

void InstanceActivation::readFrom(QLocalSocket *socket)
{
    // The message is nine bytes. If only four have come, they stay buffered and the next readyRead
    // tries again.
    if (socket->bytesAvailable() < message.size())
        return;
    const bool matches = socket->read(message.size()) == message;
    // Closed before the signal is emitted, so the second start need not wait for whatever the
    // slots do.
    socket->disconnectFromServer();
    if (matches)
        emit activationRequested();
}

bool InstanceActivation::request(const QString &socketPath, std::chrono::milliseconds timeout)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    // Each of the three waits gets the whole timeout, so 500 ms can add up to 1500 ms. The answer
    // depends on connecting and writing only; a peer that is slow to close does not turn it into
    // false.
    if (!socket.waitForConnected(int(timeout.count())))
        return false;
    socket.write(message);
    if (!socket.waitForBytesWritten(int(timeout.count())))
        return false;
    // The instance closes its side once it has read the message.
    socket.waitForDisconnected(int(timeout.count()));
    return true;
}

} // namespace vrell
