#pragma once

#include "Platform/PortalShortcutKeys.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>
#include <optional>

namespace vrell {

// The desktop's global-shortcuts portal: one session, under a fixed token,
// binding the shortcuts given; their presses and releases come back as
// signals. Binding anew closes the session and opens another, because a
// desktop binds the shortcuts named when a session is created (Plasma 5.27
// binds nothing else) and keeps a stored trigger for a known id.
class GlobalShortcutsPortal final : public QObject {
    Q_OBJECT
public:
    static constexpr const char *interface = "org.freedesktop.portal.GlobalShortcuts";
    // The desktop names its stored bindings after the application and this
    // token, so it stays the same for every run.
    static constexpr const char *sessionToken = "velmora_vrell_dictation_keys";

    explicit GlobalShortcutsPortal(QDBusConnection bus, QObject *parent = nullptr);
    ~GlobalShortcutsPortal() override;

    // The session bus has the portal.
    bool isAvailable() const;
    // Replaces the bound shortcuts; bound() follows. A request made while one
    // is under way waits for it, and only the newest one is made.
    void bind(const QList<PortalShortcut> &shortcuts);
    void close();

signals:
    // The desktop bound (true) or refused (false) the newest shortcuts.
    void bound(bool succeeded);
    void activated(const QString &id, quint64 timestamp);
    void deactivated(const QString &id, quint64 timestamp);

private slots:
    void receiveActivated(const QDBusMessage &signal);
    void receiveDeactivated(const QDBusMessage &signal);

private:
    void openSession(const QList<PortalShortcut> &shortcuts);
    void bindInSession(const QList<PortalShortcut> &shortcuts);
    void finish(bool succeeded);
    // The shortcut and time stamp of a signal of our current session.
    std::optional<std::pair<QString, quint64>> shortcutOf(const QDBusMessage &signal) const;

    QDBusConnection m_bus;
    QString m_session;
    bool m_busy = false;
    std::optional<QList<PortalShortcut>> m_waiting;
};

} // namespace vrell
