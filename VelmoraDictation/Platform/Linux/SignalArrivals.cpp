#include "SignalArrivals.h"

#include <QPointer>

#include <chrono>

namespace vrell {

quint64 SignalArrivals::now()
{
    return quint64(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void SignalArrivalReceiver::receive(const QDBusMessage &signal)
{
    emit received(signal, SignalArrivals::now());
}

SignalArrivals::SignalArrivals(QDBusConnection bus, const QString &service, const QString &path,
                               const QString &interface, const QStringList &members, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_service(service)
    , m_path(path)
    , m_interface(interface)
    , m_members(members)
    , m_receiver(new SignalArrivalReceiver)
{
    m_thread.setObjectName(QStringLiteral("SignalArrivals"));
    m_receiver->moveToThread(&m_thread);
    // Queued to this object's thread, in the order received.
    connect(m_receiver, &SignalArrivalReceiver::received, this, &SignalArrivals::arrived);
    m_thread.start();
    // The bus delivers each signal on the receiver's thread.
    for (const QString &member : m_members)
        m_bus.connect(m_service, m_path, m_interface, member, m_receiver, SLOT(receive(QDBusMessage)));
}

void SignalArrivals::afterHandedOn(QObject *context, std::function<void()> then)
{
    // The receiving thread takes this behind what it was given before, and
    // hands it back behind the signals it handed on.
    QMetaObject::invokeMethod(
        m_receiver,
        [context = QPointer<QObject>(context), then = std::move(then)]() mutable {
            if (context)
                QMetaObject::invokeMethod(context.data(), std::move(then), Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

SignalArrivals::~SignalArrivals()
{
    for (const QString &member : std::as_const(m_members))
        m_bus.disconnect(m_service, m_path, m_interface, member, m_receiver, SLOT(receive(QDBusMessage)));
    m_thread.quit();
    m_thread.wait();
    delete m_receiver;
}

} // namespace vrell
