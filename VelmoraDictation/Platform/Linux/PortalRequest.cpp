/*
 * Runs a portal method whose real answer comes later, as a signal on a separate request object.
 * The path of that object is worked out from our bus name and a random token, so the listener is
 * in place before the call goes out. The method's reply then confirms the path or moves the
 * listener to another one. A failed call and a Response signal both end in respond(), which hands
 * the result over once and disposes of the request.
 */
#include "PortalRequest.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QUuid>

namespace vrell {

namespace {

QString requestInterface()
{
    return QStringLiteral("org.freedesktop.portal.Request");
}

QString nextToken()
{
    // Id128 prints 32 hexadecimal digits without braces or hyphens, which an object path would not
    // accept.
    return QStringLiteral("velmora_vrell_") + QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

PortalRequest::PortalRequest(const QDBusConnection &bus, QObject *context, Done done)
    : QObject(context)
    , m_bus(bus)
    , m_done(std::move(done))
{
}

void PortalRequest::listen(const QString &handle)
{
    // The reply normally names the path already listened to, and the subscription then stays
    // untouched, with no gap in which a response could be lost.
    if (handle == m_handle)
        return;
    if (!m_handle.isEmpty())
        m_bus.disconnect(QString(), m_handle, requestInterface(), QStringLiteral("Response"), this,
                         SLOT(respond(uint, QVariantMap)));
    m_handle = handle;
    m_bus.connect(QString(), m_handle, requestInterface(), QStringLiteral("Response"), this,
                  SLOT(respond(uint, QVariantMap)));
}

void PortalRequest::call(const QDBusConnection &bus, const QString &interface, const QString &method,
                         const QVariantList &arguments, QVariantMap options, QObject *context, Done done)
{
    auto *request = new PortalRequest(bus, context, std::move(done));
    const QString token = nextToken();
    options.insert(QStringLiteral("handle_token"), token);
    // Listening before calling: the response may come before the reply.
    QString sender = bus.baseService().mid(1);
    // The bus name ":1.42" becomes "1_42" in the path: the colon was cut off above and dots are
    // not allowed there.
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    request->listen(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                          interface, method);
    message.setArguments(QVariantList(arguments) << options);
    // The watcher is a child of the request, and the request of `context`, so destroying the
    // context drops the pending answer without calling `done`.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), request);
    connect(watcher, &QDBusPendingCallWatcher::finished, request, [request, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            // No Response will follow a call that failed, so the request is ended here.
            request->respond(2, {});
            return;
        }
        request->listen(reply.value().path());
    });
}

void PortalRequest::respond(uint response, const QVariantMap &results)
{
    if (!m_done)
        return;
    // The callback is moved out and cleared before it runs. A second response then finds nothing
    // to call, and the callback stays alive even if it destroys the context and this request with
    // it.
    const Done done = std::move(m_done);
    m_done = nullptr;
    deleteLater();
    done(response, results);
}

uint PortalRequest::version(const QDBusConnection &bus, const QString &interface)
{
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << QStringLiteral("version");
    // Blocks the calling thread, for two seconds at most.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt();
}

} // namespace vrell
