#pragma once

#include "Clock.h"
#include "PortalPresence.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QSet>
#include <chrono>
#include <functional>
#include <optional>

namespace vrell {

class Keychain;
class WindowActivations;

// A keyboard-only session of the desktop's remote-desktop portal, through
// which keys reach the focused application as if typed. The desktop may ask
// the user first (its own dialog); until the session has started nothing is
// posted. Where the portal keeps a consent (version 2), the session asks for
// it to be kept until revoked and holds the desktop's restore token in the
// keychain, so the next start is not asked again; where the desktop has the
// clipboard portal, the session asks for the clipboard as well. A session the
// desktop ends (its portal goes away, closes it or refuses a key) is lost,
// and started again when the portal returns. A start the desktop fails for
// a reason of its own, not the user's answer, is asked for again once.
class RemoteDesktopPortal final : public QObject {
    Q_OBJECT
public:
    static constexpr const char *interface = "org.freedesktop.portal.RemoteDesktop";
    static constexpr const char *clipboardInterface = "org.freedesktop.portal.Clipboard";
    enum class State { Idle, Starting, Started, Refused, Lost };
    // A portal just back on the bus may fail a first start it is not ready for.
    static constexpr std::chrono::milliseconds askAgainAfter{500};

    // Without a keychain no consent is kept between starts.
    explicit RemoteDesktopPortal(QDBusConnection bus, Keychain *grants = nullptr, QObject *parent = nullptr);
    ~RemoteDesktopPortal() override;

    // Where the desktop's restore token is kept.
    static QString grantService();
    static QString grantAccount();

    bool isAvailable() const;
    // The desktop offers its clipboard to remote-desktop sessions.
    bool offersClipboard() const;
    State state() const { return m_state; }
    // The started session was given the clipboard.
    bool clipboardEnabled() const { return m_state == State::Started && m_clipboardEnabled; }
    // The session's object path; empty unless started.
    const QString &session() const { return m_session; }
    const QDBusConnection &bus() const { return m_bus; }
    // Creates and starts the session unless it exists or is starting; a
    // refused or lost one is asked for again.
    void start();
    // Presses or releases a key by its evdev code, after every key given
    // before; false before the start.
    bool notifyKey(int evdevCode, bool pressed);
    // Runs `done` once the portal has taken every key given so far (at once
    // when none is waiting), unless `context` is gone by then.
    void whenKeysTaken(QObject *context, std::function<void()> done);
    // Drops the keys given but not yet sent, but for the releases of keys
    // already pressed, which are sent still; true when any was dropped.
    bool dropUnsentKeys();
    enum class KeyHold {
        none,
        // The keys given wait unsent, but for those that finish what keys of
        // ours already down began.
        unlessFinishing,
        // Every key given waits.
        everything,
    };
    // Keys held wait as `hold` says; let go, they are sent in order.
    void holdKeys(KeyHold hold);
    // The last moment a key release of ours was on its way to the desktop,
    // on the steady clock: now while one is, else when the portal last took
    // one; none before the first. The desktop ends an active shortcut at any
    // key released, ours too.
    std::optional<Clock::MonotonicTime> releaseLastOnItsWay() const;
    // Keys given before the main thread heard that the compositor made
    // another window active are meant for the window it left: they are
    // dropped as with dropUnsentKeys(), which then says so, from the moment
    // the switch arrives.
    void followWindowActivations(const WindowActivations &activations) { m_activations = &activations; }

signals:
    void stateChanged();

private slots:
    void receiveClosed(const QDBusMessage &signal);

private:
    void watchClosed(bool watch);
    void lose();
    void createSession();
    void selectDevices();
    void requestClipboard();
    void startSession();
    void keepGrant(const QString &token);
    void settle(State state);
    void refuse(uint response);
    void dropSession();
    struct Key {
        int evdevCode = 0;
        bool pressed = false;
        // The compositor's switches heard of as it was given.
        quint64 activations = 0;
        // Keys given before it and it, counted from the start.
        quint64 serial = 0;
        bool operator==(const Key &) const = default;
        // Either may reach the desktop first with the same result.
        bool commutesWith(const Key &other) const;
    };
    void sendKeys();
    // Whether the key was given for a window no longer active, and is not the
    // release of a key of ours still down.
    bool isForAWindowLeft(const Key &key) const;
    // Whether the key may go as far as the compositor's news goes; asks for
    // it to be made sure of where not.
    bool newsIsSureFor(const Key &key);
    void send(const Key &key);
    void tellKeysTaken();

    QDBusConnection m_bus;
    Keychain *m_grants = nullptr;
    QString m_session;
    State m_state = State::Idle;
    // Counts the starts and losses: an answer to an earlier start is dropped.
    quint64 m_attempt = 0;
    bool m_askedAgain = false;
    uint m_version = 0;
    bool m_askClipboard = false;
    bool m_clipboardEnabled = false;
    QQueue<Key> m_keys;
    // Sent and not yet answered for.
    QList<Key> m_inFlight;
    // Sent as pressed and not yet as released.
    QSet<int> m_pressed;
    std::optional<Clock::MonotonicTime> m_releaseTakenAt;
    KeyHold m_hold = KeyHold::none;
    const WindowActivations *m_activations = nullptr;
    // The compositor's news is asked to be made sure of, one ask at a time;
    // it is sure, while they go, for the keys given before it was.
    bool m_askingNews = false;
    std::optional<quint64> m_newsSureUpTo;
    // Keys were dropped for a switch of windows, counted at this many
    // switches, and not told by dropUnsentKeys() yet.
    std::optional<quint64> m_droppedForSwitch;
    // Keys given and keys the portal has answered for, counted from the start.
    quint64 m_keysGiven = 0;
    quint64 m_keysTaken = 0;
    struct KeysTakenWaiter {
        quint64 keysGiven = 0;
        QPointer<QObject> context;
        std::function<void()> done;
    };
    QList<KeysTakenWaiter> m_keysTakenWaiters;
    PortalPresence m_presence;
};

} // namespace vrell
