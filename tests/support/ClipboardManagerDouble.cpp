/*
 * Plays an X11 clipboard manager: on a SAVE_TARGETS request it fetches each offered target from
 * the clipboard's owner, then takes the clipboard over and serves the copies itself. The
 * constructor prepares the connection and window, then starts a thread that runs the event loop
 * and has the state to itself until it is joined, apart from the atomic count of finished saves. A
 * save is a chain of events: each SelectionNotify brings one answer and sets off the next request,
 * so only one conversion is under way at a time.
 */
#include "ClipboardManagerDouble.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace vrell::testing {

namespace {

// One target's data as the property held it. The format is the bits per item, which the server
// needs again when the copy is served.
struct Saved {
    xcb_atom_t type = XCB_NONE;
    quint8 format = 8;
    QByteArray bytes;
};

} // namespace

struct ClipboardManagerDouble::State {
    xcb_connection_t *connection = nullptr;
    xcb_window_t window = XCB_NONE;
    xcb_atom_t clipboardManager = XCB_NONE;
    xcb_atom_t clipboard = XCB_NONE;
    xcb_atom_t saveTargets = XCB_NONE;
    xcb_atom_t targets = XCB_NONE;
    xcb_atom_t multiple = XCB_NONE;
    xcb_atom_t timestamp = XCB_NONE;
    xcb_atom_t incr = XCB_NONE;
    xcb_atom_t transfer = XCB_NONE;

    // The SAVE_TARGETS request being answered.
    xcb_selection_request_event_t saving{};
    // True from accepting a request until its answer is sent, whether the save worked or not.
    // Further requests are refused meanwhile, as there is room for only one.
    bool isSaving = false;
    // The targets still to copy; the one asked for is first.
    QList<xcb_atom_t> toCopy;
    // Tells handleNotify whether the next answer is the list of targets or the data of the first
    // one in toCopy.
    bool askedForTargets = false;
    // Gathered apart from served, which is replaced in one step when the save ends.
    QHash<xcb_atom_t, Saved> copies;
    QHash<xcb_atom_t, Saved> served;
    std::atomic<int> saved{0};

    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, quint16(qstrlen(name)), name), nullptr);
        if (!reply)
            throw std::runtime_error("no atom");
        const xcb_atom_t atom = reply->atom;
        std::free(reply);
        return atom;
    }

    // A property of XCB_NONE tells the requestor that its request was refused. With an empty event
    // mask the server delivers the event to the client that created the window.
    void notify(xcb_window_t requestor, xcb_atom_t selection, xcb_atom_t target, xcb_atom_t property,
                xcb_timestamp_t time)
    {
        xcb_selection_notify_event_t event{};
        event.response_type = XCB_SELECTION_NOTIFY;
        event.requestor = requestor;
        event.selection = selection;
        event.target = target;
        event.property = property;
        event.time = time;
        xcb_send_event(connection, 0, requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    }

    // The answer comes later as a SelectionNotify, its data in the transfer property. Every target
    // uses that same property, so the next may be asked for only once it has been read.
    void askFor(xcb_atom_t target)
    {
        xcb_convert_selection(connection, window, clipboard, target, transfer, saving.time);
    }

    void copyNext()
    {
        if (!toCopy.isEmpty()) {
            askFor(toCopy.first());
            return;
        }
        // Ownership changes only after the last copy is in, since from then on the server sends
        // clipboard requests to this window and the former owner can no longer be asked. The
        // requestor hears of it afterwards.
        served = std::exchange(copies, {});
        xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME);
        notify(saving.requestor, clipboardManager, saveTargets, saving.property, saving.time);
        isSaving = false;
        ++saved;
    }

    void handleRequest(const xcb_selection_request_event_t &request)
    {
        // A request may name no property; by convention the target's atom then serves as one.
        const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
        if (request.selection == clipboardManager) {
            if (request.target != saveTargets || isSaving) {
                notify(request.requestor, request.selection, request.target, XCB_NONE, request.time);
                return;
            }
            saving = request;
            saving.property = property;
            isSaving = true;
            askedForTargets = true;
            copies.clear();
            askFor(targets);
            return;
        }
        if (request.selection != clipboard) {
            notify(request.requestor, request.selection, request.target, XCB_NONE, request.time);
            return;
        }
        if (request.target == targets) {
            // The list names TARGETS itself besides the copies, so two saved targets give three
            // atoms.
            QList<xcb_atom_t> offered = served.keys();
            offered.append(targets);
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                quint32(offered.size()), offered.constData());
        } else if (const auto copy = served.constFind(request.target); copy != served.constEnd()) {
            // The length counts items, not bytes: 12 bytes of format 32 are 12 / 4 = 3 items.
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, copy->type,
                                copy->format, quint32(copy->bytes.size() / (copy->format / 8)),
                                copy->bytes.constData());
        } else {
            notify(request.requestor, request.selection, request.target, XCB_NONE, request.time);
            return;
        }
        // Sent after the property is written, because the requestor reads it on receiving this
        // event.
        notify(request.requestor, request.selection, request.target, property, request.time);
    }

    void handleNotify(const xcb_selection_notify_event_t &notice)
    {
        if (!isSaving || notice.requestor != window)
            return;
        std::optional<Saved> received;
        if (notice.property != XCB_NONE) {
            // The 1 deletes the property once it is read in full, clearing it for the next target.
            // The limit counts four-byte units, so 1 << 28 allows 1 GiB.
            xcb_get_property_reply_t *reply = xcb_get_property_reply(
                connection, xcb_get_property(connection, 1, window, transfer, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 28),
                nullptr);
            if (reply && reply->type != XCB_NONE && reply->type != incr) {
                const char *value = static_cast<const char *>(xcb_get_property_value(reply));
                received = Saved{reply->type, reply->format, QByteArray(value, xcb_get_property_value_length(reply))};
            }
            std::free(reply);
        }
        if (askedForTargets) {
            askedForTargets = false;
            // Atoms come as 32-bit items. Without such a list the save ends in a refusal, and the
            // clipboard stays with its owner.
            if (!received || received->format != 32) {
                notify(saving.requestor, clipboardManager, saveTargets, XCB_NONE, saving.time);
                isSaving = false;
                return;
            }
            const auto *atoms = reinterpret_cast<const xcb_atom_t *>(received->bytes.constData());
            for (qsizetype index = 0; index < received->bytes.size() / qsizetype(sizeof(xcb_atom_t)); ++index) {
                // These four steer the exchange and hold no content to keep. A target listed twice
                // is copied once.
                if (atoms[index] != targets && atoms[index] != multiple && atoms[index] != timestamp
                    && atoms[index] != saveTargets && !toCopy.contains(atoms[index]))
                    toCopy.append(atoms[index]);
            }
        } else if (!toCopy.isEmpty()) {
            // A target its owner refuses, or sends in pieces, is not kept.
            const xcb_atom_t target = toCopy.takeFirst();
            if (received)
                copies.insert(target, *received);
        }
        // Reached after the list and after each target, kept or not; once nothing is left to copy,
        // this finishes the save.
        copyNext();
    }
};

ClipboardManagerDouble::ClipboardManagerDouble()
    : m_state(std::make_unique<State>())
{
    State &state = *m_state;
    state.connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(state.connection))
        throw std::runtime_error("no X display");
    state.clipboardManager = state.atom("CLIPBOARD_MANAGER");
    state.clipboard = state.atom("CLIPBOARD");
    state.saveTargets = state.atom("SAVE_TARGETS");
    state.targets = state.atom("TARGETS");
    state.multiple = state.atom("MULTIPLE");
    state.timestamp = state.atom("TIMESTAMP");
    state.incr = state.atom("INCR");
    state.transfer = state.atom("VRELL_CLIPBOARD_MANAGER_DOUBLE");
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(state.connection)).data;
    state.window = xcb_generate_id(state.connection);
    xcb_create_window(state.connection, XCB_COPY_FROM_PARENT, state.window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    xcb_set_selection_owner(state.connection, state.window, state.clipboardManager, XCB_CURRENT_TIME);
    // The server handles a connection's requests in order, so waiting for any reply means the
    // selection request has been processed before the constructor returns. The reply itself is
    // dropped.
    std::free(xcb_get_input_focus_reply(state.connection, xcb_get_input_focus(state.connection), nullptr));
    m_stop = eventfd(0, EFD_CLOEXEC);
    // Started last, because the loop reads the connection, the window, the atoms and m_stop.
    m_thread = std::thread([this] { run(); });
}

int ClipboardManagerDouble::savedClipboards() const
{
    return m_state->saved;
}

ClipboardManagerDouble::~ClipboardManagerDouble()
{
    const quint64 one = 1;
    // Makes m_stop readable, which wakes the loop from its endless poll. If that failed, the join
    // below could wait forever.
    if (write(m_stop, &one, sizeof one) != sizeof one)
        std::abort();
    m_thread.join();
    close(m_stop);
    xcb_disconnect(m_state->connection);
}

void ClipboardManagerDouble::run()
{
    State &state = *m_state;
    pollfd watched[] = {{xcb_get_file_descriptor(state.connection), POLLIN, 0}, {m_stop, POLLIN, 0}};
    while (!xcb_connection_has_error(state.connection)) {
        // Events that xcb has already read from the socket sit in its queue, where poll cannot see
        // them, so the queue is emptied before sleeping.
        while (xcb_generic_event_t *event = xcb_poll_for_event(state.connection)) {
            // The top bit marks events sent by another client, as SelectionNotify usually is;
            // masking it leaves the plain type.
            switch (event->response_type & 0x7f) {
            case XCB_SELECTION_REQUEST:
                state.handleRequest(*reinterpret_cast<xcb_selection_request_event_t *>(event));
                break;
            case XCB_SELECTION_NOTIFY:
                state.handleNotify(*reinterpret_cast<xcb_selection_notify_event_t *>(event));
                break;
            case XCB_SELECTION_CLEAR:
                state.served.clear();
                break;
            default:
                break;
            }
            std::free(event);
        }
        // xcb holds requests back in a buffer; without the flush, answers could stay there while
        // both sides wait.
        xcb_flush(state.connection);
        if (poll(watched, 2, -1) < 0 || (watched[1].revents & POLLIN) != 0)
            return;
    }
}

} // namespace vrell::testing
