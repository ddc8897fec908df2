#include "RemoteDesktopPortal.h"

#include "BuildSettings.h"
#include "EvdevModifiers.h"
#include "Platform/Keychain.h"
#include "PortalRequest.h"
#include "PortalSessionCalls.h"
#include "WindowActivations.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace vrell {

namespace {

constexpr uint keyboardDevice = 1;
// Kept until the user revokes it.
constexpr uint persistUntilRevoked = 2;
// A request's answer when the user dismissed the desktop's dialog.
constexpr uint userCancelled = 1;

QString sessionPath(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

RemoteDesktopPortal::RemoteDesktopPortal(QDBusConnection bus, Keychain *grants, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_grants(grants)
    , m_presence(m_bus)
{
    connect(&m_presence, &PortalPresence::vanished, this, [this] {
        if (m_state == State::Starting || m_state == State::Started)
            lose();
    });
    connect(&m_presence, &PortalPresence::appeared, this, [this] {
        if (m_state == State::Lost)
            start();
    });
}

QString RemoteDesktopPortal::grantService()
{
    return QString::fromUtf8(BuildSettings::productIdentifier) + QStringLiteral(".remote-desktop");
}

QString RemoteDesktopPortal::grantAccount()
{
    return QStringLiteral("restore_token");
}

RemoteDesktopPortal::~RemoteDesktopPortal()
{
    if (!m_session.isEmpty()) {
        m_bus.call(PortalSessionCalls::close(m_session), QDBus::Block, 2000);
    }
}

bool RemoteDesktopPortal::isAvailable() const
{
    return PortalRequest::version(m_bus, QString::fromLatin1(interface)) >= 1;
}

bool RemoteDesktopPortal::offersClipboard() const
{
    // Sessions take the clipboard from the portal's second version on.
    return PortalRequest::version(m_bus, QString::fromLatin1(interface)) >= 2
        && PortalRequest::version(m_bus, QString::fromLatin1(clipboardInterface)) >= 1;
}

void RemoteDesktopPortal::settle(State state)
{
    if (state != State::Started)
        dropSession();
    m_state = state;
    emit stateChanged();
}

void RemoteDesktopPortal::dropSession()
{
    watchClosed(false);
    m_session.clear();
    m_clipboardEnabled = false;
}

void RemoteDesktopPortal::refuse(uint response)
{
    if (response == userCancelled || m_askedAgain) {
        settle(State::Refused);
        return;
    }
    m_askedAgain = true;
    // Still starting meanwhile; the front end would keep a session it made.
    if (!m_session.isEmpty())
        m_bus.asyncCall(PortalSessionCalls::close(m_session));
    dropSession();
    QTimer::singleShot(askAgainAfter, this, [this, attempt = m_attempt] {
        if (attempt == m_attempt)
            createSession();
    });
}

void RemoteDesktopPortal::watchClosed(bool watch)
{
    PortalSessionCalls::watchClosed(m_bus, m_session, this, SLOT(receiveClosed(QDBusMessage)), watch);
}

void RemoteDesktopPortal::receiveClosed(const QDBusMessage &signal)
{
    if (!m_session.isEmpty() && signal.path() == m_session)
        lose();
}

void RemoteDesktopPortal::lose()
{
    ++m_attempt;
    // The front end may still hold the session, and would refuse a new one
    // under its token.
    if (!m_session.isEmpty())
        m_bus.asyncCall(PortalSessionCalls::close(m_session));
    settle(State::Lost);
}

void RemoteDesktopPortal::start()
{
    if (m_state == State::Starting || m_state == State::Started)
        return;
    m_state = State::Starting;
    m_askedAgain = false;
    createSession();
}

void RemoteDesktopPortal::createSession()
{
    const quint64 attempt = ++m_attempt;
    m_version = PortalRequest::version(m_bus, QString::fromLatin1(interface));
    m_askClipboard = m_version >= 2 && PortalRequest::version(m_bus, QString::fromLatin1(clipboardInterface)) >= 1;
    // A token of its own each time: the front end may still be closing a
    // lost session under the last one.
    const QVariantMap options{
        {QStringLiteral("session_handle_token"), QStringLiteral("velmora_vrell_typing_%1").arg(attempt)}};
    PortalRequest::call(m_bus, QString::fromLatin1(interface), QStringLiteral("CreateSession"), {}, options, this,
                        [this, attempt](uint response, const QVariantMap &results) {
                            if (attempt != m_attempt)
                                return;
                            m_session = sessionPath(results.value(QStringLiteral("session_handle")));
                            if (response != 0) {
                                refuse(response);
                                return;
                            }
                            if (m_session.isEmpty()) {
                                settle(State::Refused);
                                return;
                            }
                            watchClosed(true);
                            selectDevices();
                        });
}

void RemoteDesktopPortal::selectDevices()
{
    // Kept by the desktop until revoked, where it offers that.
    QVariantMap options{{QStringLiteral("types"), keyboardDevice},
                        {QStringLiteral("persist_mode"), persistUntilRevoked}};
    if (m_version >= 2 && m_grants) {
        const auto kept = m_grants->read(grantService(), grantAccount());
        if (kept.status == Keychain::Status::Success && !kept.secret.isEmpty())
            options.insert(QStringLiteral("restore_token"), QString::fromUtf8(kept.secret));
    }
    PortalRequest::call(m_bus, QString::fromLatin1(interface), QStringLiteral("SelectDevices"),
                        {QVariant::fromValue(QDBusObjectPath(m_session))}, options, this,
                        [this, attempt = m_attempt](uint response, const QVariantMap &) {
                            if (attempt != m_attempt)
                                return;
                            if (response != 0) {
                                refuse(response);
                                return;
                            }
                            if (m_askClipboard)
                                requestClipboard();
                            else
                                startSession();
                        });
}

void RemoteDesktopPortal::requestClipboard()
{
    // Asked before the start; a refusal leaves typing as it is.
    QDBusMessage message = QDBusMessage::createMethodCall(
        QString::fromLatin1(PortalRequest::service), QString::fromLatin1(PortalRequest::path),
        QString::fromLatin1(clipboardInterface), QStringLiteral("RequestClipboard"));
    message << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap();
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, attempt = m_attempt] {
        watcher->deleteLater();
        if (attempt == m_attempt && m_state == State::Starting)
            startSession();
    });
}

void RemoteDesktopPortal::startSession()
{
    PortalRequest::call(m_bus, QString::fromLatin1(interface), QStringLiteral("Start"),
                        {QVariant::fromValue(QDBusObjectPath(m_session)), QString()}, {}, this,
                        [this, attempt = m_attempt](uint response, const QVariantMap &results) {
                            if (attempt != m_attempt)
                                return;
                            const bool keyboard = (results.value(QStringLiteral("devices")).toUInt() & keyboardDevice)
                                != 0;
                            const bool started = response == 0 && keyboard;
                            m_clipboardEnabled = started && results.value(QStringLiteral("clipboard_enabled")).toBool();
                            // The token vouches once: each start's replaces the last.
                            if (started && m_version >= 2)
                                keepGrant(results.value(QStringLiteral("restore_token")).toString());
                            if (response != 0)
                                refuse(response);
                            else
                                settle(started ? State::Started : State::Refused);
                        });
}

void RemoteDesktopPortal::keepGrant(const QString &token)
{
    if (!m_grants)
        return;
    // The one given was spent: none back means none is kept.
    if (token.isEmpty())
        m_grants->remove(grantService(), grantAccount());
    else
        m_grants->write(grantService(), grantAccount(), token.toUtf8());
}

bool RemoteDesktopPortal::notifyKey(int evdevCode, bool pressed)
{
    if (m_state != State::Started)
        return false;
    // Meant for the window active by what the caller has heard: a switch
    // arrived but not yet told to it is one it did not decide by.
    const quint64 activations = m_activations ? m_activations->heard() : 0;
    // Given with a later switch heard of, the keys that follow start anew.
    if (m_droppedForSwitch && *m_droppedForSwitch < activations)
        m_droppedForSwitch.reset();
    ++m_keysGiven;
    m_keys.enqueue({evdevCode, pressed, activations, m_keysGiven});
    sendKeys();
    return true;
}

bool RemoteDesktopPortal::Key::commutesWith(const Key &other) const
{
    // Modifiers pressed and let go of give the same state in any order; every
    // other key is read with the modifiers and keys of its moment.
    return evdevCode != other.evdevCode && EvdevModifiers::isModifier(evdevCode)
        && EvdevModifiers::isModifier(other.evdevCode);
}

void RemoteDesktopPortal::sendKeys()
{
    if (m_state != State::Started) {
        // Keys dropped with an ended session will never be taken.
        m_keys.clear();
        m_pressed.clear();
        m_inFlight.clear();
        m_keysTaken = m_keysGiven;
        tellKeysTaken();
        return;
    }
    // The portal handles calls side by side and may pass them on out of
    // order: a key goes beside those still on their way only when their
    // order changes nothing, else once they have been taken. Fields given a
    // key's release out of its place among the other keys (GTK on KWin
    // 5.27) have lost a selection the keys made, so only modifiers go together.
    while (!m_keys.isEmpty()) {
        const Key key = m_keys.head();
        if (isForAWindowLeft(key)) {
            m_keys.dequeue();
            // Never sent, counted as taken.
            ++m_keysTaken;
            m_droppedForSwitch = m_activations->arrived();
            tellKeysTaken();
            continue;
        }
        // Held, a key waits, or unless one of ours is down: what that began is finished.
        if (m_hold == KeyHold::everything || (m_hold == KeyHold::unlessFinishing && m_pressed.isEmpty()))
            return;
        if (!std::all_of(m_inFlight.cbegin(), m_inFlight.cend(),
                         [&key](const Key &sent) { return sent.commutesWith(key); }))
            return;
        if (!newsIsSureFor(key))
            return;
        m_keys.dequeue();
        send(key);
    }
}

bool RemoteDesktopPortal::newsIsSureFor(const Key &key)
{
    // A key pressed acts in the window it reaches: it goes only once every
    // switch the compositor made before that moment has arrived, which drops
    // it where one has. Made sure of, the news holds for the keys that go
    // with it, but not for keys given since.
    if (!m_activations || !m_activations->makesArrivalsSure() || !key.pressed
        || (m_newsSureUpTo && key.serial <= *m_newsSureUpTo))
        return true;
    if (m_askingNews)
        return false;
    m_askingNews = true;
    m_activations->afterArrivalsUpToNow(this, [this, attempt = m_attempt] {
        m_askingNews = false;
        if (attempt != m_attempt)
            return;
        m_newsSureUpTo = m_keysGiven;
        sendKeys();
        m_newsSureUpTo.reset();
    });
    return false;
}

bool RemoteDesktopPortal::isForAWindowLeft(const Key &key) const
{
    return m_activations && key.activations != m_activations->arrived()
        && (key.pressed || !m_pressed.contains(key.evdevCode));
}

void RemoteDesktopPortal::send(const Key &key)
{
    if (key.pressed)
        m_pressed.insert(key.evdevCode);
    else
        m_pressed.remove(key.evdevCode);
    m_inFlight.append(key);
    QDBusMessage message = QDBusMessage::createMethodCall(
        QString::fromLatin1(PortalRequest::service), QString::fromLatin1(PortalRequest::path),
        QString::fromLatin1(interface), QStringLiteral("NotifyKeyboardKeycode"));
    message << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap() << key.evdevCode
            << uint(key.pressed ? 1 : 0);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, key, attempt = m_attempt] {
        watcher->deleteLater();
        // Counted as taken when the session that sent it ended.
        if (attempt != m_attempt)
            return;
        m_inFlight.removeOne(key);
        if (!key.pressed)
            m_releaseTakenAt = std::chrono::steady_clock::now();
        ++m_keysTaken;
        // The desktop no longer knows the session: nothing more reaches it.
        if (watcher->isError() && m_state == State::Started)
            lose();
        tellKeysTaken();
        sendKeys();
    });
}

bool RemoteDesktopPortal::dropUnsentKeys()
{
    const qsizetype given = m_keys.size();
    m_keys.removeIf([this](const Key &key) { return key.pressed || !m_pressed.contains(key.evdevCode); });
    // Keys never sent count as taken.
    m_keysTaken += quint64(given - m_keys.size());
    tellKeysTaken();
    const bool droppedForSwitch = std::exchange(m_droppedForSwitch, std::nullopt).has_value();
    return m_keys.size() < given || droppedForSwitch;
}

void RemoteDesktopPortal::holdKeys(KeyHold hold)
{
    m_hold = hold;
    sendKeys();
}

std::optional<Clock::MonotonicTime> RemoteDesktopPortal::releaseLastOnItsWay() const
{
    if (std::any_of(m_inFlight.cbegin(), m_inFlight.cend(), [](const Key &key) { return !key.pressed; }))
        return std::chrono::steady_clock::now();
    return m_releaseTakenAt;
}

void RemoteDesktopPortal::whenKeysTaken(QObject *context, std::function<void()> done)
{
    if (m_keysTaken >= m_keysGiven) {
        done();
        return;
    }
    m_keysTakenWaiters.append({m_keysGiven, context, std::move(done)});
}

void RemoteDesktopPortal::tellKeysTaken()
{
    QList<KeysTakenWaiter> due;
    for (auto it = m_keysTakenWaiters.begin(); it != m_keysTakenWaiters.end();) {
        if (it->keysGiven <= m_keysTaken) {
            due.append(std::move(*it));
            it = m_keysTakenWaiters.erase(it);
        } else {
            ++it;
        }
    }
    for (const KeysTakenWaiter &waiter : std::as_const(due)) {
        if (waiter.context)
            waiter.done();
    }
}

} // namespace vrell
