#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>
#include <functional>

namespace vrell {

// One call of a desktop portal method that answers through a Request
// object's Response signal. Lives until the response (or its context) goes.
class PortalRequest final : public QObject {
    Q_OBJECT
public:
    // 0 success, 1 cancelled by the user, 2 any other end; the call itself
    // failing counts as 2.
    using Done = std::function<void(uint response, const QVariantMap &results)>;

    static constexpr const char *service = "org.freedesktop.portal.Desktop";
    static constexpr const char *path = "/org/freedesktop/portal/desktop";

    // Calls `method` with `arguments` followed by `options`, to which a handle
    // token of its own is added; `done` runs once, unless `context` goes first.
    static void call(const QDBusConnection &bus, const QString &interface, const QString &method,
                     const QVariantList &arguments, QVariantMap options, QObject *context, Done done);

    // The property "version" of a portal interface; 0 when it does not answer.
    static uint version(const QDBusConnection &bus, const QString &interface);

private slots:
    void respond(uint response, const QVariantMap &results);

private:
    PortalRequest(const QDBusConnection &bus, QObject *context, Done done);
    void listen(const QString &handle);

    QDBusConnection m_bus;
    QString m_handle;
    Done m_done;
};

} // namespace vrell
