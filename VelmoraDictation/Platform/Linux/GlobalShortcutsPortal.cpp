/*
 * Keeps one global-shortcuts session with the desktop portal and passes its key signals on. A bind
 * runs as a chain of asynchronous steps: close the old session, create a new one, bind the
 * shortcuts in it, then announce the outcome. The busy flag lets one chain run at a time, and
 * requests made meanwhile wait in a single slot where the newest wins. The session path decides
 * which signals count, so it is emptied before a session is closed. After a loss, the last wanted
 * shortcuts are bound again once the portal reappears.
 */
#include "GlobalShortcutsPortal.h"

#include "PortalRequest.h"
#include "PortalSessionCalls.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QPointer>
#include <QTimer>

#include <chrono>

namespace vrell {

namespace {

// One entry of the portal's a(sa{sv}) shortcut lists.
struct ShortcutEntry {
    QString id;
    QVariantMap properties;
};
using ShortcutEntries = QList<ShortcutEntry>;

// Writes the fields in the order of the D-Bus structure (sa{sv}); the reading operator below must
// keep the same order.
QDBusArgument &operator<<(QDBusArgument &argument, const ShortcutEntry &entry)
{
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ShortcutEntry &entry)
{
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

ShortcutEntries entries(const QList<PortalShortcut> &shortcuts)
{
    ShortcutEntries result;
    for (const PortalShortcut &shortcut : shortcuts) {
        result.append({shortcut.id,
                       {{QStringLiteral("description"), shortcut.description},
                        {QStringLiteral("preferred_trigger"), shortcut.preferredTrigger}}});
    }
    return result;
}

// Accepts the handle as an object path or as a plain string. A missing value becomes an empty
// string, which openSession treats as failure.
QString sessionHandle(const QVariant &value)
{
    if (value.canConvert<QDBusObjectPath>() && value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

} // namespace vrell

Q_DECLARE_METATYPE(vrell::ShortcutEntry)

namespace vrell {

GlobalShortcutsPortal::GlobalShortcutsPortal(QDBusConnection bus, QString token, QObject *parent)
    : PortalShortcutSession(parent)
    , m_bus(std::move(bus))
    , m_token(std::move(token))
    // Read from the message: QtDBus will not match these arguments to a slot.
    , m_keySignals(m_bus, QString::fromLatin1(PortalRequest::service), QString::fromLatin1(PortalRequest::path),
                   QString::fromLatin1(interface), {QStringLiteral("Activated"), QStringLiteral("Deactivated")})
    , m_presence(m_bus)
{
    // QtDBus can marshal the shortcut lists only after both the entry and the list type are
    // registered, so this comes before any request.
    qDBusRegisterMetaType<ShortcutEntry>();
    qDBusRegisterMetaType<ShortcutEntries>();
    connect(&m_keySignals, &SignalArrivals::arrived, this, &GlobalShortcutsPortal::receiveKey);
    // A request under way may be lost with the portal too.
    connect(&m_presence, &PortalPresence::vanished, this, [this] {
        if (!m_session.isEmpty() || m_busy)
            lose();
    });
    connect(&m_presence, &PortalPresence::appeared, this, &GlobalShortcutsPortal::returnAfterLoss);
}

GlobalShortcutsPortal::~GlobalShortcutsPortal()
{
    if (m_session.isEmpty())
        return;
    // Waits up to two seconds for the reply, because no event loop callback can follow once the
    // object is gone.
    m_bus.call(PortalSessionCalls::close(m_session), QDBus::Block, 2000);
}

bool GlobalShortcutsPortal::isAvailable() const
{
    return PortalRequest::version(m_bus, QString::fromLatin1(interface)) >= 1;
}

Clock::MonotonicTime GlobalShortcutsPortal::now() const
{
    return Clock::MonotonicTime{std::chrono::nanoseconds(SignalArrivals::now())};
}

void GlobalShortcutsPortal::afterSignalsArrivedBy(Clock::MonotonicTime moment, QObject *context,
                                                  std::function<void()> then)
{
    const Clock::MonotonicTime current = now();
    // The timer is only a way to wait: on firing, the time is compared again. Rounding up, 1.2 ms
    // becomes 2 ms, avoids waking just before the moment. If this object or the context is
    // destroyed first, `then` does not run.
    if (current < moment) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(moment - current);
        QTimer::singleShot(wait, Qt::PreciseTimer, context,
                           [self = QPointer<GlobalShortcutsPortal>(this), moment, context, then = std::move(then)] {
                               if (self)
                                   self->afterSignalsArrivedBy(moment, context, then);
                           });
        return;
    }
    // What reached the arrivals' thread by now is handed on before `then` runs.
    m_keySignals.afterHandedOn(context, std::move(then));
}

// An empty bind closes the session and opens none. It also empties the wanted list, and
// bound(true) follows once the old session is gone.
void GlobalShortcutsPortal::close()
{
    bind({});
}

void GlobalShortcutsPortal::bind(const QList<PortalShortcut> &shortcuts)
{
    m_wanted = shortcuts;
    m_lost = false;
    // With A under way, binding B and then C leaves only C waiting. When A finishes, C starts, and
    // neither A nor B is announced.
    if (m_busy) {
        m_waiting = shortcuts;
        return;
    }
    start(shortcuts);
}

void GlobalShortcutsPortal::start(const QList<PortalShortcut> &shortcuts)
{
    m_busy = true;
    m_bound.clear();
    // The desktop allows one session per token: the old one goes first.
    closeThen([this, shortcuts] {
        if (shortcuts.isEmpty())
            finish(true, shortcuts);
        else
            openSession(shortcuts);
    });
}

// Runs the next step at once when there is no session, otherwise after the close call has
// finished, whether it succeeded or failed.
void GlobalShortcutsPortal::closeThen(std::function<void()> next)
{
    if (m_session.isEmpty()) {
        next();
        return;
    }
    // Signals of a closing session are dropped from now on: the keys it
    // reported are forgotten with it.
    watchClosed(false);
    // The path is taken out of m_session before the call, so shortcutOf rejects late signals.
    // watchClosed needs that path and therefore has to come earlier.
    const QDBusMessage call = PortalSessionCalls::close(std::exchange(m_session, QString()));
    // Not waited for on the main thread: the new session asks only once the
    // desktop has ended the old one.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, next = std::move(next)] {
        watcher->deleteLater();
        next();
    });
}

void GlobalShortcutsPortal::openSession(const QList<PortalShortcut> &shortcuts)
{
    const QVariantMap options{{QStringLiteral("session_handle_token"), m_token},
                              {QStringLiteral("shortcuts"), QVariant::fromValue(entries(shortcuts))}};
    // The shortcuts are sent here and again in bindInSession, so a desktop can take them at either
    // step. Response 0 means success; any other leaves no session.
    PortalRequest::call(m_bus, QString::fromLatin1(interface), QStringLiteral("CreateSession"), {}, options, this,
                        [this, shortcuts](uint response, const QVariantMap &results) {
                            m_session = response == 0 ? sessionHandle(results.value(QStringLiteral("session_handle")))
                                                      : QString();
                            if (m_session.isEmpty()) {
                                finish(false, {});
                                return;
                            }
                            // Possible only now, since the Closed signal is watched on the
                            // session's own path.
                            watchClosed(true);
                            bindInSession(shortcuts);
                        });
}

void GlobalShortcutsPortal::bindInSession(const QList<PortalShortcut> &shortcuts)
{
    const QVariantList arguments{QVariant::fromValue(QDBusObjectPath(m_session)),
                                 QVariant::fromValue(entries(shortcuts)), QString()};
    // If binding is refused, the session stays open with nothing bound, and the next start closes
    // it.
    PortalRequest::call(m_bus, QString::fromLatin1(interface), QStringLiteral("BindShortcuts"), arguments, {}, this,
                        [this, shortcuts](uint response, const QVariantMap &) { finish(response == 0, shortcuts); });
}

// Ends every chain. A waiting request replaces the announcement, so listeners hear only about the
// last one.
void GlobalShortcutsPortal::finish(bool succeeded, const QList<PortalShortcut> &shortcuts)
{
    m_busy = false;
    if (m_waiting) {
        // The slot is emptied before start runs. An empty request without a session finishes
        // within this very call and would otherwise find itself waiting again.
        start(*std::exchange(m_waiting, std::nullopt));
        return;
    }
    if (succeeded)
        m_bound = shortcuts;
    emit bound(succeeded);
}

// The arguments begin with session path, shortcut id and time stamp. A signal with fewer, or from
// another session such as one just closed, gives nothing.
std::optional<std::pair<QString, quint64>> GlobalShortcutsPortal::shortcutOf(const QDBusMessage &signal) const
{
    const QVariantList arguments = signal.arguments();
    if (m_session.isEmpty() || arguments.size() < 3 || arguments[0].value<QDBusObjectPath>().path() != m_session) {
        return std::nullopt;
    }
    return std::pair(arguments[1].toString(), arguments[2].toULongLong());
}

void GlobalShortcutsPortal::receiveKey(const QDBusMessage &signal, quint64 arrivedAt)
{
    const auto shortcut = shortcutOf(signal);
    if (!shortcut)
        return;
    // Only two signals are subscribed to, so whatever is not Activated is a release.
    if (signal.member() == QLatin1String("Activated"))
        emit activated(shortcut->first, shortcut->second, arrivedAt);
    else
        emit deactivated(shortcut->first, shortcut->second, arrivedAt);
}

void GlobalShortcutsPortal::watchClosed(bool watch)
{
    PortalSessionCalls::watchClosed(m_bus, m_session, this, SLOT(receiveClosed(QDBusMessage)), watch);
}

void GlobalShortcutsPortal::receiveClosed(const QDBusMessage &signal)
{
    if (!m_session.isEmpty() && signal.path() == m_session)
        lose();
}

void GlobalShortcutsPortal::lose()
{
    // Has to run while m_session still holds the path.
    watchClosed(false);
    // The front end may still hold the session, and would refuse a new one
    // under its token.
    if (!m_session.isEmpty())
        m_bus.asyncCall(PortalSessionCalls::close(m_session));
    m_session.clear();
    m_bound.clear();
    m_lost = true;
    // Emitted last, when the session state is already cleared, so a listener may call bind from
    // its handler.
    emit closed();
}

void GlobalShortcutsPortal::returnAfterLoss()
{
    // The flag limits this to a real loss: a portal that appears at any other time triggers no
    // bind. bind itself clears the flag.
    if (m_lost)
        bind(m_wanted);
}

} // namespace vrell
