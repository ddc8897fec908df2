#pragma once

#include "Platform/PeerIdentity.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace vrell::testing {

// This test program as the configured companion: its executable and digest.
CompanionIdentity thisExecutableIdentity();

// One request line: {"id", "method"} and any further fields.
QByteArray bridgeRequest(const QString &id, const QString &method, QJsonObject fields = {});

// A companion-side connection to the bridge socket that reads without
// blocking the main thread, which runs the server's handler.
class BridgeTestClient {
public:
    enum class Connect { now, later };
    explicit BridgeTestClient(Connect when = Connect::now);
    ~BridgeTestClient();
    BridgeTestClient(const BridgeTestClient &) = delete;
    BridgeTestClient &operator=(const BridgeTestClient &) = delete;

    void connect() const;
    void send(const QByteArray &bytes) const;
    void shutdown() const;
    void close();

    // The next line, or nothing when the server ended the connection.
    std::optional<QJsonObject> nextReply();
    // The server shut the connection down, whatever this end left unread.
    bool isHungUp() const;

private:
    int m_fd;
    QByteArray m_pending;
};

} // namespace vrell::testing
