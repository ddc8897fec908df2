#pragma once

#include "Platform/PortalShortcutSession.h"
#include "PortalPresence.h"
#include "SignalArrivals.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <functional>
#include <optional>

namespace vrell {

// One session of the desktop's global-shortcuts portal, under a fixed token,
// binding the shortcuts given; their presses and releases come back as
// signals. Binding anew closes the session and opens another, because a
// desktop binds the shortcuts named when a session is created (Plasma 5.27
// binds nothing else) and keeps a stored trigger for a known id. Presses and
// releases are noted as they arrive, on a thread of their own. A session the
// desktop ends, or loses with its portal, is bound again when the portal
// returns.
class GlobalShortcutsPortal final : public PortalShortcutSession {
    Q_OBJECT
public:
    static constexpr const char *interface = "org.freedesktop.portal.GlobalShortcuts";
    // The desktop names its stored bindings after the application and the
    // token, so each stays the same for every run. Two sessions under one
    // token share their shortcuts; under two they stay apart.
    static constexpr const char *dictationKeysToken = "velmora_vrell_dictation_keys";
    static constexpr const char *cancelKeyToken = "velmora_vrell_cancel_key";

    GlobalShortcutsPortal(QDBusConnection bus, QString token, QObject *parent = nullptr);
    ~GlobalShortcutsPortal() override;

    bool isAvailable() const override;
    void bind(const QList<PortalShortcut> &shortcuts) override;
    void close() override;
    void afterSignalsArrivedBy(Clock::MonotonicTime moment, QObject *context, std::function<void()> then) override;
    Clock::MonotonicTime now() const override;

    // What the desktop binds now: empty while a request is under way.
    const QList<PortalShortcut> &boundShortcuts() const { return m_bound; }

private slots:
    void receiveClosed(const QDBusMessage &signal);

private:
    void receiveKey(const QDBusMessage &signal, quint64 arrivedAt);
    void watchClosed(bool watch);
    void lose();
    void returnAfterLoss();
    void start(const QList<PortalShortcut> &shortcuts);
    void closeThen(std::function<void()> next);
    void openSession(const QList<PortalShortcut> &shortcuts);
    void bindInSession(const QList<PortalShortcut> &shortcuts);
    void finish(bool succeeded, const QList<PortalShortcut> &shortcuts);
    // The shortcut and time stamp of a signal of our current session.
    std::optional<std::pair<QString, quint64>> shortcutOf(const QDBusMessage &signal) const;

    QDBusConnection m_bus;
    QString m_token;
    QString m_session;
    QList<PortalShortcut> m_bound;
    bool m_busy = false;
    std::optional<QList<PortalShortcut>> m_waiting;
    // The newest shortcuts asked for, bound again after a loss.
    QList<PortalShortcut> m_wanted;
    bool m_lost = false;
    SignalArrivals m_keySignals;
    PortalPresence m_presence;
};

} // namespace vrell
