#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <functional>
#include <utility>

namespace vrell {

// A keyboard-only session of the desktop's remote-desktop portal, through
// which keys reach the focused application as if typed. The desktop may ask
// the user first (its own dialog); until the session has started nothing is
// posted.
class RemoteDesktopPortal final : public QObject {
    Q_OBJECT
public:
    static constexpr const char *interface = "org.freedesktop.portal.RemoteDesktop";
    enum class State { Idle, Starting, Started, Refused };

    explicit RemoteDesktopPortal(QDBusConnection bus, QObject *parent = nullptr);
    ~RemoteDesktopPortal() override;

    bool isAvailable() const;
    State state() const { return m_state; }
    // Creates and starts the session unless it exists or is starting; a
    // refused one is asked for again.
    void start();
    // Presses or releases a key by its evdev code, after every key given
    // before; false before the start.
    bool notifyKey(int evdevCode, bool pressed);
    // Runs `done` once the portal has taken every key given so far (at once
    // when none is waiting), unless `context` is gone by then.
    void whenKeysTaken(QObject *context, std::function<void()> done);

signals:
    void stateChanged();

private:
    void selectDevices();
    void startSession();
    void settle(State state);
    void sendNextKey();
    void tellKeysTaken();

    QDBusConnection m_bus;
    QString m_session;
    State m_state = State::Idle;
    QQueue<std::pair<int, bool>> m_keys;
    bool m_sending = false;
    // Keys given and keys the portal has answered for, counted from the start.
    quint64 m_keysGiven = 0;
    quint64 m_keysTaken = 0;
    struct KeysTakenWaiter {
        quint64 keysGiven = 0;
        QPointer<QObject> context;
        std::function<void()> done;
    };
    QList<KeysTakenWaiter> m_keysTakenWaiters;
};

} // namespace vrell
