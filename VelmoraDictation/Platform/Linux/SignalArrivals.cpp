#include "SignalArrivals.h"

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

SignalArrivals::~SignalArrivals()
{
    for (const QString &member : std::as_const(m_members))
        m_bus.disconnect(m_service, m_path, m_interface, member, m_receiver, SLOT(receive(QDBusMessage)));
    m_thread.quit();
    m_thread.wait();
    delete m_receiver;
}

} // namespace vrell
