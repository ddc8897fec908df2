#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QUrl>

namespace vrell::testing {

// A loopback server that answers every request with the same bytes, written
// as given, and then closes the connection: for replies the scripted server
// will not produce, such as a body without Content-Length. Runs on the
// thread that creates it, so the test must run an event loop meanwhile.
class RawReplyServer : public QObject {
    Q_OBJECT
public:
    RawReplyServer();

    // "http://127.0.0.1:<port>"
    QUrl baseUrl() const;
    // What every later request is answered with.
    void setReply(QByteArray reply) { m_reply = std::move(reply); }

private:
    QTcpServer m_server;
    QByteArray m_reply;
};

} // namespace vrell::testing
