/*
 * Reads calendar events and task lists from Evolution Data Server and creates tasks there, through
 * blocking calls. Each operation gets the shared source registry, walks the enabled sources of one
 * kind or looks one up by ID, opens a client for it and turns the iCalendar components into plain
 * Qt values. Reading passes over a source that cannot be opened, while creating a task throws.
 * Small owner types release GLib references, errors and lists even when an exception leaves a
 * source callback. Cancellation comes out as CancelledError, other reported failures as
 * CalendarStoreError.
 */
#include "EdsCalendarStore.h"

#include "ICalEvents.h"
#include "ReferenceDate.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

// GLib's D-Bus headers name a struct member `signals`, which Qt defines as a keyword.
#undef signals
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <cmath>
#include <functional>
#include <optional>

namespace vrell {
namespace {

// The registry's bus name for the interface version libedataserver-1.2 speaks.
const QString registryBusName = QStringLiteral("org.gnome.evolution.dataserver.Sources5");
// How long opening a calendar waits for an online account to come online.
constexpr guint32 connectWaitSeconds = 5;
// Opens a list as it is now, from its cache when its account is offline.
constexpr guint32 noConnectWait = guint32(-1);

using ICalEvents::text;
using ICalEvents::urlOf;

// Owns one reference of a GObject.
template <typename T> class Ref {
public:
    Ref() = default;
    // Takes over the caller's reference without adding one, so pass only results the caller owns,
    // not borrowed pointers. Null is allowed and makes the Ref false.
    explicit Ref(T *object)
        : m_object(object)
    {
    }
    Ref(Ref &&other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    ~Ref()
    {
        if (m_object)
            g_object_unref(m_object);
    }

    T *get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T *m_object = nullptr;
};

// Owns the GError a GLib call may fill in and turns it into an exception on request.
class Error {
public:
    Error() = default;
    Error(const Error &) = delete;
    Error &operator=(const Error &) = delete;
    ~Error() { g_clear_error(&m_error); }

    // GLib wants the pointed-to error to be null on entry. One Error can therefore serve several
    // calls in a row only as long as none of them has failed.
    GError **out() { return &m_error; }
    bool cancelled() const { return m_error && g_error_matches(m_error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }
    QString message() const { return m_error ? QString::fromUtf8(m_error->message) : QString(); }

    // Cancellation stays cancellation; everything else is the service's failure.
    [[noreturn]] void raise(CalendarStoreError::Kind kind = CalendarStoreError::Kind::failed) const
    {
        if (cancelled())
            throw CancelledError();
        throw CalendarStoreError(kind, message());
    }

private:
    GError *m_error = nullptr;
};

// A GCancellable that follows a cancellation token, so a cancelled caller
// also stops the service's request.
class LinkedCancellable {
public:
    // The callback holds its own reference through the shared pointer, so a cancellation arriving
    // while this object is being destroyed still finds a live GCancellable.
    explicit LinkedCancellable(const CancellationToken &token)
        : m_cancellable(g_cancellable_new())
    {
        const std::shared_ptr<GCancellable> shared(G_CANCELLABLE(g_object_ref(m_cancellable)), g_object_unref);
        m_registration = token.onCancel([shared] { g_cancellable_cancel(shared.get()); });
    }
    LinkedCancellable(const LinkedCancellable &) = delete;
    LinkedCancellable &operator=(const LinkedCancellable &) = delete;
    ~LinkedCancellable()
    {
        // The registration goes first, so the token lets go of the callback before this object
        // drops its own reference.
        m_registration.reset();
        g_object_unref(m_cancellable);
    }

    GCancellable *get() const { return m_cancellable; }

private:
    GCancellable *m_cancellable;
    CancellationRegistration m_registration;
};

// The enabled sources of one kind, each with its own reference.
class SourceList {
public:
    SourceList(ESourceRegistry *registry, const char *extension)
        : m_list(e_source_registry_list_enabled(registry, extension))
    {
    }
    SourceList(const SourceList &) = delete;
    SourceList &operator=(const SourceList &) = delete;
    ~SourceList() { g_list_free_full(m_list, g_object_unref); }

    // The visitor borrows each source for the call. It may throw: the list and its references are
    // then freed by the destructor during unwinding.
    void forEach(const std::function<void(ESource *)> &visit) const
    {
        for (GList *item = m_list; item; item = item->next)
            visit(E_SOURCE(item->data));
    }

private:
    GList *m_list;
};

// Returns an empty Ref on failure, with the reason left in the error for the caller to raise or
// pass over. The wait applies to each source, so several offline accounts add up.
Ref<ECalClient> connect(ESource *source, ECalClientSourceType type, GCancellable *cancellable, Error &error,
                        guint32 waitSeconds = connectWaitSeconds)
{
    EClient *client = e_cal_client_connect_sync(source, type, waitSeconds, cancellable, error.out());
    return Ref<ECalClient>(client ? E_CAL_CLIENT(client) : nullptr);
}

// What collectInstance needs for one calendar, handed through the C callback's untyped pointer.
// The events pointer is borrowed and leads to one list shared by all calendars of a query.
struct InstanceCollection {
    QString calendarID;
    QString userAddress;
    ICalTimezone *floatingZone = nullptr;
    QList<CalendarStoreEvent> *events = nullptr;
};

// Called by libecal once per occurrence, so a weekly event in a two-week range can arrive twice
// with the same component and different times. The values are converted here at once and no
// pointer is kept.
gboolean collectInstance(ICalComponent *component, ICalTime *start, ICalTime *end, gpointer data, GCancellable *,
                         GError **)
{
    const auto &collection = *static_cast<InstanceCollection *>(data);
    collection.events->append(ICalEvents::occurrence(component, start, end, collection.calendarID,
                                                     collection.userAddress, collection.floatingZone));
    // TRUE asks for the next occurrence; FALSE would end the generation early.
    return TRUE;
}

// The address the calendar's account belongs to, used to recognise the user among the attendees. A
// backend that cannot tell gives an empty string, and then no attendee is marked as the user.
QString userAddressOf(ECalClient *client, GCancellable *cancellable)
{
    gchar *value = nullptr;
    Error ignored;
    if (!e_client_get_backend_property_sync(E_CLIENT(client), E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS, &value,
                                            cancellable, ignored.out()))
        return {};
    QString address = ICalEvents::withoutMailto(text(value).trimmed());
    g_free(value);
    return address;
}

} // namespace

// Defined here so that the header needs no libedataserver types. The pointer stays null until the
// first successful connection.
struct EdsCalendarStore::Registry {
    ESourceRegistry *registry = nullptr;

    ~Registry()
    {
        if (registry)
            g_object_unref(registry);
    }
};

EdsCalendarStore::EdsCalendarStore()
    : m_registry(std::make_unique<Registry>())
{
}

// Defaulted here, where Registry is complete: unique_ptr cannot delete a type that is only
// declared.
EdsCalendarStore::~EdsCalendarStore() = default;

bool EdsCalendarStore::isReachable()
{
    return serviceReachable();
}

// Asks the bus alone and does not start the service: a name that is not running still counts when
// the bus lists it as activatable.
bool EdsCalendarStore::serviceReachable()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusConnectionInterface *names = bus.interface();
    if (names->isServiceRegistered(registryBusName))
        return true;
    const QDBusReply<QStringList> activatable = names->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(registryBusName);
}

// A failed connection throws and leaves the pointer null, so the next call tries again. After a
// success the same registry is returned without another round trip.
EdsCalendarStore::Registry &EdsCalendarStore::registry()
{
    if (!m_registry->registry) {
        Error error;
        m_registry->registry = e_source_registry_new_sync(nullptr, error.out());
        if (!m_registry->registry)
            error.raise(CalendarStoreError::Kind::unreachable);
    }
    return *m_registry;
}

// Start and end are seconds from ReferenceDate's epoch. Events come grouped by calendar in the
// registry's order, not sorted by time, and may lie just outside the range.
QList<CalendarStoreEvent> EdsCalendarStore::events(double start, double end, const CancellationToken &token)
{
    token.throwIfCancelled();
    ESourceRegistry *sources = registry().registry;
    const LinkedCancellable cancellable(token);
    // The service leaves out occurrences that only touch the range (one
    // ending at its start, one starting at its end): a second more on either
    // side brings them in, and the caller's own filter decides.
    const auto unixStart = time_t(std::floor(start + double(ReferenceDate::unixSecondsAtReference))) - 1;
    // Rounding goes outwards before the extra second. With R as the epoch offset, a range of 100.5
    // to 200.2 becomes R + 99 to R + 202: floor gives 100 less 1, ceil gives 201 plus 1.
    const auto unixEnd = time_t(std::ceil(end + double(ReferenceDate::unixSecondsAtReference))) + 1;
    QList<CalendarStoreEvent> events;
    SourceList(sources, E_SOURCE_EXTENSION_CALENDAR).forEach([&](ESource *source) {
        token.throwIfCancelled();
        Error error;
        const Ref<ECalClient> client = connect(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, cancellable.get(), error);
        // A calendar that cannot be opened (an account offline) offers no
        // events; the others still do.
        if (!client) {
            if (error.cancelled())
                throw CancelledError();
            return;
        }
        // The system zone can be missing. The client then keeps its own default, and times without
        // a zone are read as UTC through the collection below.
        ICalTimezone *localZone = e_cal_util_get_system_timezone();
        if (localZone)
            e_cal_client_set_default_timezone(client.get(), localZone);
        InstanceCollection collection{text(e_source_get_uid(source)), userAddressOf(client.get(), cancellable.get()),
                                      localZone ? localZone : i_cal_timezone_get_utc_timezone(), &events};
        // Runs collectInstance before it returns, which is why the collection and the events list
        // can live on the stack.
        e_cal_client_generate_instances_sync(client.get(), unixStart, unixEnd, cancellable.get(), collectInstance,
                                             &collection);
    });
    // A cancellation during the last calendar's generation raises nothing inside the loop, so it
    // is checked once more rather than returning a partial list.
    token.throwIfCancelled();
    return events;
}

// Lists that cannot be opened or are read-only are left out, since a task could not be created
// there. The call takes no token and can wait for each offline account in turn.
QList<CalendarStoreTaskList> EdsCalendarStore::writableTaskLists()
{
    ESourceRegistry *sources = registry().registry;
    QList<CalendarStoreTaskList> lists;
    SourceList(sources, E_SOURCE_EXTENSION_TASK_LIST).forEach([&](ESource *source) {
        Error error;
        const Ref<ECalClient> client = connect(source, E_CAL_CLIENT_SOURCE_TYPE_TASKS, nullptr, error);
        if (!client || e_client_is_readonly(E_CLIENT(client.get())))
            return;
        CalendarStoreTaskList list{text(e_source_get_uid(source)), text(e_source_get_display_name(source)), {}};
        // The parent source is the account or group the list sits under. Without one the list
        // keeps an empty source title.
        if (const char *parentID = e_source_get_parent(source)) {
            const Ref<ESource> parent(e_source_registry_ref_source(sources, parentID));
            if (parent)
                list.sourceTitle = text(e_source_get_display_name(parent.get()));
        }
        lists.append(list);
    });
    return lists;
}

// Returns pairs of link and task UID. A link copied into two tasks appears twice, and a link
// without a task does not appear at all.
QList<QPair<QString, QString>> EdsCalendarStore::tasksLinkedTo(const QSet<QString> &links,
                                                               const CancellationToken &token)
{
    token.throwIfCancelled();
    // Nothing can match an empty set, so the registry is not even connected.
    if (links.isEmpty())
        return {};
    ESourceRegistry *sources = registry().registry;
    const LinkedCancellable cancellable(token);
    QList<QPair<QString, QString>> found;
    // A list that cannot be read now (a broken source, an account that never
    // connected) must not block the others: copies in it are missed, but
    // only when no list can be read is there nothing to check against.
    std::optional<QString> lastFailure;
    bool anyRead = false;
    SourceList(sources, E_SOURCE_EXTENSION_TASK_LIST).forEach([&](ESource *source) {
        Error error;
        const Ref<ECalClient> client = connect(source, E_CAL_CLIENT_SOURCE_TYPE_TASKS, cancellable.get(), error,
                                               noConnectWait);
        GSList *components = nullptr;
        // The query "#t" is the always-true expression, so every task is fetched and the links are
        // compared here. The client is tested first because a failed connection leaves nothing to
        // query.
        if (!client
            || !e_cal_client_get_object_list_sync(client.get(), "#t", &components, cancellable.get(), error.out())) {
            if (error.cancelled())
                throw CancelledError();
            lastFailure = error.message();
            return;
        }
        anyRead = true;
        for (GSList *item = components; item; item = item->next) {
            auto *component = static_cast<ICalComponent *>(item->data);
            // The URL property is where createTask stores the link. The comparison is exact, so
            // the link must be passed in the same form both times.
            const std::optional<QString> url = urlOf(component);
            if (url && links.contains(*url))
                found.append({*url, text(i_cal_component_get_uid(component))});
        }
        // The list and one reference per component belong to the caller; the strings in the result
        // are copies and outlive them.
        g_slist_free_full(components, g_object_unref);
    });
    token.throwIfCancelled();
    // With lists A failing and B read, the result is B's matches. With both failing, the later
    // message is thrown. With no task lists at all there is no failure, and the result is empty.
    if (!anyRead && lastFailure)
        throw CalendarStoreError(CalendarStoreError::Kind::failed, *lastFailure);
    return found;
}

// Returns the new task's UID. The list ID is the source UID that writableTaskLists hands out, and
// no token is taken, so the write cannot be cancelled from here.
QString EdsCalendarStore::createTask(const QString &listID, const QString &summary, const QString &description,
                                     const QString &link)
{
    ESourceRegistry *sources = registry().registry;
    const Ref<ESource> source(e_source_registry_ref_source(sources, listID.toUtf8().constData()));
    // The list may have been removed or disabled since it was offered, and an ID can name a source
    // that is no task list. These cases are reported as an unavailable list, apart from service
    // failures.
    if (!source || !e_source_has_extension(source.get(), E_SOURCE_EXTENSION_TASK_LIST)
        || !e_source_registry_check_enabled(sources, source.get()))
        throw CalendarStoreError(CalendarStoreError::Kind::listUnavailable, QString());
    Error error;
    const Ref<ECalClient> client = connect(source.get(), E_CAL_CLIENT_SOURCE_TYPE_TASKS, nullptr, error);
    if (!client)
        error.raise();
    if (e_client_is_readonly(E_CLIENT(client.get())))
        throw CalendarStoreError(CalendarStoreError::Kind::listUnavailable, QString());

    const Ref<ICalComponent> task(i_cal_component_new(I_CAL_VTODO_COMPONENT));
    gchar *uid = e_util_generate_uid();
    // Copied before the C string is freed, because it is the fallback result further down.
    const QString id = QString::fromUtf8(uid);
    i_cal_component_set_uid(task.get(), uid);
    g_free(uid);
    i_cal_component_set_summary(task.get(), summary.toUtf8().constData());
    i_cal_component_set_description(task.get(), description.toUtf8().constData());
    // The component takes ownership of the property, so it gets no Ref of its own. This property
    // is what tasksLinkedTo looks for later.
    i_cal_component_take_property(task.get(), i_cal_property_new_url(link.toUtf8().constData()));
    const Ref<ICalTime> now(i_cal_time_new_current_with_zone(i_cal_timezone_get_utc_timezone()));
    i_cal_component_set_dtstamp(task.get(), now.get());

    gchar *createdID = nullptr;
    if (!e_cal_client_create_object_sync(client.get(), task.get(), E_CAL_OPERATION_FLAG_NONE, &createdID, nullptr,
                                         error.out()))
        error.raise();
    // A backend may store the task under a UID of its own, and that one counts. The generated UID
    // is returned only when none is reported.
    const QString created = createdID ? QString::fromUtf8(createdID) : id;
    g_free(createdID);
    return created;
}

} // namespace vrell
