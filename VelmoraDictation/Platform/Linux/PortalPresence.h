#pragma once

#include <QDBusConnection>
#include <QObject>

namespace vrell {

// Whether the desktop's portal is on the session bus: its front end and the
// desktop's own back ends. A portal that ends (a crash, an update) takes its
// sessions with it without telling them, and one that returns knows none of
// them: each session is made again then.
class PortalPresence final : public QObject {
    Q_OBJECT
public:
    explicit PortalPresence(const QDBusConnection &bus, QObject *parent = nullptr);

signals:
    // A part of the portal left the bus: the sessions made through it are gone.
    void vanished();
    // A part of the portal came (back) onto the bus.
    void appeared();

private slots:
    void ownerChanged(const QString &name, const QString &before, const QString &after);
};

} // namespace vrell
