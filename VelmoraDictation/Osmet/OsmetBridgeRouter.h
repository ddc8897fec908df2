#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace vrell {

class NarrationClock;
class OsmetNarrationControl;
class OsmetNarrationSession;

// The companion bridge's request protocol: answers each request of the
// checked peer with one reply, starts narrations through the dictation
// controller, lets only the connection that started a narration control it,
// forwards the narration's events to that connection and cancels the
// narration when that connection goes or the signed-in account changes.
// Main thread only.
class OsmetBridgeRouter final : public QObject {
    Q_OBJECT

public:
    using Send = std::function<void(const QVariantMap &)>;

    struct Services {
        // The current account's controller, fetched anew on every use.
        std::function<OsmetNarrationControl &()> controller;
        // The signed-in user while an account session is installed and not
        // suspended.
        std::function<std::optional<QString>()> accountID;
        std::function<bool()> microphoneReady;
        QString applicationVersion;
        // The host clock every "hostTimeSeconds" is read from.
        const NarrationClock &clock;
    };

    static inline const QStringList methods{
        QStringLiteral("capabilities"), QStringLiteral("status"), QStringLiteral("start"), QStringLiteral("pause"),
        QStringLiteral("resume"),       QStringLiteral("finish"), QStringLiteral("cancel")};

    explicit OsmetBridgeRouter(Services services, QObject *parent = nullptr);

    // Calls `send` exactly once with the reply, after the events the request
    // itself caused.
    void handle(const QUuid &connection, const QJsonObject &request, const Send &send);
    void disconnected(const QUuid &connection);

private:
    void control(const QString &method, const QUuid &connection, const QUuid &sessionID);
    void start(const QUuid &connection, const QUuid &sessionID, const QJsonValue &accountID, const Send &send);
    Send forwarder(const QString &accountID, const Send &send);
    QVariantMap capabilities(const QUuid &connection) const;
    QVariantMap sessionResult(const QUuid &sessionID) const;
    QString narrationState() const;
    OsmetNarrationSession *narration() const;
    void clearOwner();

    Services m_services;
    std::optional<QUuid> m_owner;
    std::optional<QUuid> m_ownedSessionID;
    std::optional<QString> m_ownedAccountID;
};

} // namespace vrell
