#pragma once

#include <QObject>
#include <QString>
#include <chrono>

class QLocalServer;
class QLocalSocket;

namespace vrell {

// How a second start asks the running instance to come forward: a private
// Unix socket beside the lock file. Only a peer of the same user is heard,
// and only the fixed message counts; nothing else is ever read from it.
class InstanceActivation : public QObject {
    Q_OBJECT

public:
    static inline const QString socketName = QStringLiteral("gui.sock");
    static inline const QByteArray message = QByteArrayLiteral("activate\n");

    explicit InstanceActivation(QObject *parent = nullptr);
    ~InstanceActivation() override;

    // Listens at `socketPath`, replacing a socket of this user that a
    // finished instance left behind (any other file there is left alone and
    // nothing listens); call only while holding the single-instance lock.
    // Returns whether it listens.
    bool listen(const QString &socketPath);

    // The second start's side: sends the message and waits until it is
    // delivered or `timeout` passes. Returns whether it was delivered.
    static bool request(const QString &socketPath, std::chrono::milliseconds timeout);

signals:
    void activationRequested();

private:
    void accept();
    void readFrom(QLocalSocket *socket);

    QLocalServer *m_server;
};

} // namespace vrell
