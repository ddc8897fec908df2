#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <functional>

namespace vrell {

class SignalArrivalReceiver;

// Receives some signals of one D-Bus object on a thread of its own and hands
// each on to the thread that made this, with the time it arrived (nanoseconds
// on the monotonic clock): a main thread busy elsewhere then moves when a
// signal is handled, never when it came. Signals keep their order.
class SignalArrivals final : public QObject {
    Q_OBJECT
public:
    SignalArrivals(QDBusConnection bus, const QString &service, const QString &path, const QString &interface,
                   const QStringList &members, QObject *parent = nullptr);
    ~SignalArrivals() override;

    // The monotonic clock's now, as the arrival times count it.
    static quint64 now();
    // Runs `then` on this object's thread once every signal that reached the
    // receiving thread before this call has been handed on.
    void afterHandedOn(QObject *context, std::function<void()> then);

signals:
    void arrived(const QDBusMessage &signal, quint64 arrivedAt);

private:
    QDBusConnection m_bus;
    QString m_service;
    QString m_path;
    QString m_interface;
    QStringList m_members;
    QThread m_thread;
    SignalArrivalReceiver *m_receiver = nullptr;
};

// The receiving end, living on the arrivals' thread.
class SignalArrivalReceiver final : public QObject {
    Q_OBJECT
public slots:
    void receive(const QDBusMessage &signal);

signals:
    void received(const QDBusMessage &signal, quint64 arrivedAt);
};

} // namespace vrell
