/*
 * Speaks the data-control protocol to read other clients' selections and to offer our own.
 * Incoming offers wait in m_pendingOffers until a selection event names one, which
 * selectionChanged() moves to m_selection and counts; read() then fetches its types through a pipe
 * each. Outgoing data goes through offer(), which makes a Source whose events run on the source
 * thread, while the lists, counts and observers belong to the main thread. The source thread
 * reaches them only by queued calls, so a Source is deleted on the main thread after its last
 * event.
 */
#include "DataControlPasteboard.h"

#include "PipeWrites.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QTimer>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

namespace vrell {

namespace {

using Clock = std::chrono::steady_clock;

// Selection targets of the X11 bridge that name no data of their own.
bool isBridgeTarget(const QString &mimeType)
{
    static const QStringList targets{QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"), QStringLiteral("TIMESTAMP"),
                                     QStringLiteral("SAVE_TARGETS")};
    return targets.contains(mimeType);
}

QMap<QString, QByteArray> plainText(const QString &text)
{
    // Each name carries the same UTF-8 bytes, so a paste gets the text whether it asks by MIME
    // type or by an X11 target name.
    const QByteArray bytes = text.toUtf8();
    QMap<QString, QByteArray> data;
    for (const char *type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"})
        data.insert(QString::fromLatin1(type), bytes);
    return data;
}

} // namespace

const wl_registry_listener DataControlPasteboard::registryListener = {
    [](void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version) {
        auto *self = static_cast<DataControlPasteboard *>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->m_seat) {
            self->m_seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && !self->m_manager) {
            // Binding above the announced version is a protocol error, and nothing past version 2
            // is used here: 1 binds 1, 3 binds 2. The primary selection needs 2.
            self->m_managerVersion = std::min<uint32_t>(version, 2);
            self->m_manager = static_cast<zwlr_data_control_manager_v1 *>(
                wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, self->m_managerVersion));
        }
    },
    [](void *, wl_registry *, uint32_t) {},
};

const zwlr_data_control_offer_v1_listener DataControlPasteboard::offerListener = {
    [](void *data, zwlr_data_control_offer_v1 *, const char *mimeType) {
        static_cast<Offer *>(data)->mimeTypes.append(QString::fromUtf8(mimeType));
    },
};

const zwlr_data_control_device_v1_listener DataControlPasteboard::deviceListener = {
    // data_offer
    [](void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
        auto *self = static_cast<DataControlPasteboard *>(data);
        // The types of an offer arrive after it and before the selection event, so the entry and
        // its listener must exist from here on. Its address stays the same as it moves from the
        // pending list to m_selection.
        auto *entry = new Offer{offer, {}};
        self->m_pendingOffers.append(entry);
        zwlr_data_control_offer_v1_add_listener(offer, &offerListener, entry);
    },
    // selection
    [](void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
        static_cast<DataControlPasteboard *>(data)->selectionChanged(offer);
    },
    // finished: the seat went away
    [](void *data, zwlr_data_control_device_v1 *device) {
        auto *self = static_cast<DataControlPasteboard *>(data);
        zwlr_data_control_device_v1_destroy(device);
        self->m_device = nullptr;
    },
    // primary_selection: not kept
    [](void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
        auto *self = static_cast<DataControlPasteboard *>(data);
        // Dropped at once, or each primary selection would leave its entry pending until the end.
        // A null offer, for a cleared selection, matches none.
        for (qsizetype i = 0; i < self->m_pendingOffers.size(); ++i) {
            if (self->m_pendingOffers[i]->offer == offer) {
                zwlr_data_control_offer_v1_destroy(offer);
                delete self->m_pendingOffers.takeAt(i);
                return;
            }
        }
    },
};

// On the source thread: a source's data never changes. Its proxy ends
// here, with its cancel, so no event of it can run beside the main thread
// letting go of the rest; the compositor may still be passing on a paste
// asked for before the cancel, and that is dropped unanswered.
const zwlr_data_control_source_v1_listener DataControlPasteboard::sourceListener = {
    // send
    [](void *data, zwlr_data_control_source_v1 *, const char *mimeType, int32_t fd) {
        const auto *source = static_cast<Source *>(data);
        // Handed nothing, the paste inserts nothing there.
        if (source->isAskedForElsewhere()) {
            ::close(fd);
            return;
        }
        // A type that was not offered gives an empty array; closing the pipe then tells the reader
        // that the data has ended.
        writeWholly(fd, source->data.value(QString::fromUtf8(mimeType)));
        ::close(fd);
        // Before the cancel that drops it, which is queued after this.
        DataControlPasteboard *owner = source->owner;
        QMetaObject::invokeMethod(
            owner, [owner, source] { owner->handedOver(source); }, Qt::QueuedConnection);
    },
    // cancelled: another client took the selection
    [](void *data, zwlr_data_control_source_v1 *) {
        auto *source = static_cast<Source *>(data);
        zwlr_data_control_source_v1_destroy(source->source);
        // Tells the destructor that the proxy is gone, should it run before the queued drop.
        source->cancelled = true;
        DataControlPasteboard *owner = source->owner;
        QMetaObject::invokeMethod(
            owner, [owner, source] { owner->dropSource(source); }, Qt::QueuedConnection);
    },
};

DataControlPasteboard::DataControlPasteboard()
{
    if (!m_connection)
        return;
    m_registry = wl_display_get_registry(m_connection.display());
    wl_registry_add_listener(m_registry, &registryListener, this);
    m_connection.roundtrip();
    if (!m_seat || !m_manager)
        return;
    m_device = zwlr_data_control_manager_v1_get_data_device(m_manager, m_seat);
    zwlr_data_control_device_v1_add_listener(m_device, &deviceListener, this);
    // The current selection arrives at once.
    m_connection.roundtrip();
    // The posted calls have this object as their context, so one still queued when it is destroyed
    // never runs.
    m_sourceEvents = std::make_unique<WaylandQueueThread>(m_connection.display(), [this] {
        QMetaObject::invokeMethod(
            this, [this] { dispatchPending(); }, Qt::QueuedConnection);
    });
}

DataControlPasteboard::~DataControlPasteboard()
{
    m_sourceEvents.reset();
    // With the source thread stopped, the flag is settled. A cancelled source whose queued drop
    // never ran is still listed, and only its memory is left to free.
    for (Source *source : std::as_const(m_sources)) {
        if (!source->cancelled)
            zwlr_data_control_source_v1_destroy(source->source);
        delete source;
    }
    for (Offer *offer : std::as_const(m_pendingOffers)) {
        zwlr_data_control_offer_v1_destroy(offer->offer);
        delete offer;
    }
    if (m_selection)
        zwlr_data_control_offer_v1_destroy(m_selection->offer);
    if (m_device)
        zwlr_data_control_device_v1_destroy(m_device);
    if (m_manager)
        zwlr_data_control_manager_v1_destroy(m_manager);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
}

bool DataControlPasteboard::Source::isAskedForElsewhere() const
{
    const WindowActivations *activations = owner->m_activations;
    if (!forActivations || !activations)
        return false;
    // Whatever window asks was given the paste's keystroke after every
    // switch the compositor made before it passed the asking on.
    activations->awaitArrivalsUpToNow();
    // Offered with 5 switches heard of, the paste is handed over while 5 have arrived and dropped
    // once 6 have.
    return activations->arrived() != *forActivations;
}

void DataControlPasteboard::selectionChanged(zwlr_data_control_offer_v1 *offer)
{
    if (m_selection) {
        zwlr_data_control_offer_v1_destroy(m_selection->offer);
        m_selection.reset();
    }
    // A null offer means an empty clipboard: m_selection stays empty, but the change still counts.
    for (qsizetype i = 0; offer && i < m_pendingOffers.size(); ++i) {
        if (m_pendingOffers[i]->offer == offer) {
            m_selection.reset(m_pendingOffers.takeAt(i));
            break;
        }
    }
    ++m_changeCount;
    // Observers may change the clipboard themselves: tell them after this event.
    QTimer::singleShot(0, this, [this] {
        // A handler may register another observer, so the loop runs over a copy; a context
        // destroyed by an earlier handler is seen as null.
        const QList<Observer> observers = m_observers;
        for (const Observer &observer : observers) {
            if (observer.context)
                observer.handler();
        }
    });
}

void DataControlPasteboard::observeChanges(QObject *context, std::function<void()> handler)
{
    m_observers.removeIf([](const Observer &observer) { return !observer.context; });
    m_observers.append({context, std::move(handler)});
}

void DataControlPasteboard::observeTransfers(QObject *context, std::function<void(qint64)> handler)
{
    m_transferObservers.removeIf([](const TransferObserver &observer) { return !observer.context; });
    m_transferObservers.append({context, std::move(handler)});
}

void DataControlPasteboard::handedOver(const Source *source)
{
    // The change count follows the clipboard alone, so pastes of the primary selection are not
    // reported.
    if (source->isPrimary)
        return;
    // offer() has stored the count by now, even for a paste asked for during its roundtrip, since
    // this call waits for the event loop.
    const QList<TransferObserver> observers = m_transferObservers;
    for (const TransferObserver &observer : observers) {
        if (observer.context)
            observer.handler(source->changeCount);
    }
}

// Needs m_selection to be set. Gives nothing when the pipe cannot be made or the deadline passes,
// and an empty array when the owner closes without sending data.
std::optional<QByteArray> DataControlPasteboard::receive(const QString &mimeType,
                                                         std::chrono::milliseconds deadline) const
{
    int pipe[2];
    if (pipe2(pipe, O_CLOEXEC) != 0)
        return std::nullopt;
    // libwayland duplicates the descriptor for sending, so our write end can be closed at once;
    // left open, it would keep read() from ever reporting the end.
    zwlr_data_control_offer_v1_receive(m_selection->offer, mimeType.toUtf8().constData(), pipe[1]);
    ::close(pipe[1]);
    m_connection.flush();
    QByteArray bytes;
    const auto end = Clock::now() + deadline;
    for (;;) {
        // The deadline covers the whole transfer: of 300 ms, a first piece after 120 leaves 180
        // for the rest.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        pollfd readable{pipe[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, int(left.count())) <= 0) {
            ::close(pipe[0]);
            return std::nullopt;
        }
        char buffer[16384];
        const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(pipe[0]);
    return bytes;
}

std::optional<PasteboardContents> DataControlPasteboard::read(std::chrono::milliseconds deadline) const
{
    // Takes in selection events still under way, so that m_selection is up to date.
    m_connection.roundtrip();
    // Our own offer is answered here: reading it through the compositor
    // would wait for ourselves.
    for (auto it = m_sources.crbegin(); it != m_sources.crend(); ++it) {
        // Newest first, since a source we have replaced stays listed until its queued drop.
        if (!(*it)->isPrimary)
            return PasteboardContents{{(*it)->data}};
    }
    if (!m_selection)
        return PasteboardContents{};
    QMap<QString, QByteArray> item;
    const auto end = Clock::now() + deadline;
    for (const QString &mimeType : std::as_const(m_selection->mimeTypes)) {
        if (isBridgeTarget(mimeType) || item.contains(mimeType))
            continue;
        // All types share one deadline: if the first takes 200 of 500 ms, the next has 300.
        const auto left = std::max(std::chrono::milliseconds(1),
                                   std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
        const std::optional<QByteArray> bytes = receive(mimeType, left);
        // One type that does not arrive in time fails the whole read, so part of a clipboard is
        // not passed off as all of it.
        if (!bytes)
            return std::nullopt;
        item.insert(mimeType, *bytes);
    }
    if (item.isEmpty())
        return PasteboardContents{};
    return PasteboardContents{{item}};
}

PasteboardContents DataControlPasteboard::contents() const
{
    // A read that fails looks like an empty clipboard here; readContents() passes the difference
    // on.
    return read(std::chrono::seconds(1)).value_or(PasteboardContents{});
}

void DataControlPasteboard::readContents(std::chrono::milliseconds deadline, ContentsHandler done)
{
    // The read blocks this thread, and done has run by the time this returns.
    done(read(deadline));
}

void DataControlPasteboard::dispatchPending()
{
    wl_display_dispatch_pending(m_connection.display());
    // Sends what the handlers just asked for, such as the destruction of replaced offers.
    m_connection.flush();
}

void DataControlPasteboard::dropSource(Source *source)
{
    m_sources.removeOne(source);
    delete source;
}

void DataControlPasteboard::offer(const QMap<QString, QByteArray> &data, bool primary, bool forActiveWindow)
{
    if (!m_device)
        return;
    // Stays null for empty data, and setting a null source clears the selection.
    zwlr_data_control_source_v1 *handle = nullptr;
    Source *source = nullptr;
    if (!data.isEmpty()) {
        // The wrapper lets the source be created on the source thread's queue; moved there only
        // afterwards, it could already have had an event land on the main queue.
        auto *manager = static_cast<zwlr_data_control_manager_v1 *>(wl_proxy_create_wrapper(m_manager));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(manager), m_sourceEvents->queue());
        handle = zwlr_data_control_manager_v1_create_data_source(manager);
        wl_proxy_wrapper_destroy(manager);
        source = new Source{.owner = this, .source = handle, .data = data, .isPrimary = primary};
        if (forActiveWindow && m_activations)
            source->forActivations = m_activations->heard();
        m_sources.append(source);
        zwlr_data_control_source_v1_add_listener(handle, &sourceListener, source);
        // Types must be named before the source is set as a selection; the protocol refuses them
        // afterwards.
        for (auto it = data.constBegin(); it != data.constEnd(); ++it)
            zwlr_data_control_source_v1_offer(handle, it.key().toUtf8().constData());
    }
    if (primary)
        zwlr_data_control_device_v1_set_primary_selection(m_device, handle);
    else
        zwlr_data_control_device_v1_set_selection(m_device, handle);
    // Whoever pastes next must find it in place.
    m_connection.roundtrip();
    // Our own selection has arrived meanwhile and counted.
    if (source)
        source->changeCount = m_changeCount;
}

void DataControlPasteboard::setContents(const PasteboardContents &contents)
{
    QMap<QString, QByteArray> data;
    // A Wayland selection is one item: later items add the types the first lacks.
    for (const auto &item : contents.items) {
        // Given text/plain in the first item and text/plain and text/html in the second, the
        // first's text/plain is kept and text/html is added.
        for (auto it = item.constBegin(); it != item.constEnd(); ++it) {
            if (!data.contains(it.key()))
                data.insert(it.key(), it.value());
        }
    }
    offer(data, false);
}

bool DataControlPasteboard::setPlainText(const QString &text)
{
    offer(plainText(text), false);
    return isAvailable();
}

bool DataControlPasteboard::setPlainTextForActiveWindow(const QString &text)
{
    offer(plainText(text), false, true);
    return isAvailable();
}

void DataControlPasteboard::setPrimarySelection(const QString &text)
{
    // Version 1 has no request for the primary selection; without a manager the version is 0.
    if (m_managerVersion >= 2)
        offer(plainText(text), true);
}

void DataControlPasteboard::setPrimarySelectionForActiveWindow(const QString &text)
{
    if (m_managerVersion >= 2)
        offer(plainText(text), true, true);
}

} // namespace vrell
