/*
 * Listens on a free loopback port and answers each connection with the stored reply once the
 * request's headers are complete.
 */
#include "RawReplyServer.h"

#include <QTcpSocket>

namespace vrell::testing {

RawReplyServer::RawReplyServer()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            auto request = std::make_shared<QByteArray>();
            // The buffer outlives single reads, because the blank line that ends the headers may
            // arrive split across them.
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                *request += socket->readAll();
                if (!request->contains("\r\n\r\n"))
                    return;
                socket->write(m_reply);
                // Closes only after the pending reply bytes have been written.
                socket->disconnectFromHost();
            });
        }
    });
}

QUrl RawReplyServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

} // namespace vrell::testing
