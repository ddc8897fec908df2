/*
 * Copies what the clipboard's owner offers into one item that can be put back later. read() asks
 * for the owner's target list, narrows it with formatsToSave(), then requests the chosen formats
 * one after another through a SelectionRequestor. For each, the owner writes its answer to a
 * property on our window and then notifies us. The conversions share that one property and one
 * deadline, so they have to run in turn. An answer that does not arrive whole ends the read with
 * nothing, while a refused format is passed over.
 */
#include "X11ClipboardReader.h"

#include <cstdlib>
#include <memory>
#include <poll.h>
#include <xcb/xcb.h>

namespace vrell {

namespace {

// Serves as a target, as the name saved text is kept under, and as the prefix that catches other
// encodings such as "text/plain;charset=utf-16".
const QString plainText = QStringLiteral("text/plain");
// The encodings of plain text, preferred first.
const QStringList textTargets{QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("UTF8_STRING"), plainText,
                              QStringLiteral("STRING")};
// Latin-1 by the X selection conventions, so read() recodes these bytes before keeping them.
const QString latin1Text = QStringLiteral("STRING");
const QString pngImage = QStringLiteral("image/png");
// Names that the prefix tests in formatsToSave() would let through, although they are requests to
// the owner or further encodings of the same text or picture.
const QStringList plumbing{QStringLiteral("TARGETS"),         QStringLiteral("MULTIPLE"),
                           QStringLiteral("TIMESTAMP"),       QStringLiteral("SAVE_TARGETS"),
                           QStringLiteral("DELETE"),          QStringLiteral("INSERT_SELECTION"),
                           QStringLiteral("INSERT_PROPERTY"), QStringLiteral("TEXT"),
                           QStringLiteral("COMPOUND_TEXT"),   QStringLiteral("application/x-qt-image")};

struct Free {
    void operator()(void *pointer) const { std::free(pointer); }
};
template <typename Reply> using Owned = std::unique_ptr<Reply, Free>;

// One conversion's outcome: the bytes, the owner's refusal, or no whole
// answer (none in time, or one that broke off).
struct Conversion {
    // Refused costs the read one format; Unread ends it.
    enum class Kind { Data, Refused, Unread };
    Kind kind = Kind::Refused;
    QByteArray bytes;
    quint8 format = 8;
};

// A private connection with an unmapped window that receives the conversions.
class SelectionRequestor {
public:
    explicit SelectionRequestor(X11ClipboardReader::Deadline deadline)
        : m_connection(xcb_connect(nullptr, nullptr))
        , m_deadline(deadline)
    {
        // xcb_connect returns an object even on failure, with the error kept inside, so the
        // destructor disconnects in either case.
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        if (!screen)
            return;
        m_window = xcb_generate_id(m_connection);
        // receiveIncrementally() waits for these events; without the mask it would hear of no
        // piece.
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &events);
        m_clipboard = atom(QStringLiteral("CLIPBOARD"));
        m_property = atom(QStringLiteral("VRELL_CLIPBOARD_SNAPSHOT"));
        m_incremental = atom(QStringLiteral("INCR"));
        m_open = m_clipboard != XCB_ATOM_NONE && m_property != XCB_ATOM_NONE;
    }
    ~SelectionRequestor() { xcb_disconnect(m_connection); }
    SelectionRequestor(const SelectionRequestor &) = delete;
    SelectionRequestor &operator=(const SelectionRequestor &) = delete;

    bool isOpen() const { return m_open; }

    xcb_atom_t atom(const QString &name) const
    {
        const QByteArray bytes = name.toUtf8();
        Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, quint16(bytes.size()), bytes.constData()), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // The names of `atoms`, asked in one go; unknown atoms are left out.
    QList<QPair<QString, xcb_atom_t>> names(const QList<xcb_atom_t> &atoms) const
    {
        // Sending all the questions before reading an answer costs about one round trip instead of
        // one per atom.
        QList<xcb_get_atom_name_cookie_t> cookies;
        for (const xcb_atom_t atom : atoms)
            cookies.append(xcb_get_atom_name(m_connection, atom));
        QList<QPair<QString, xcb_atom_t>> named;
        for (qsizetype index = 0; index < cookies.size(); ++index) {
            Owned<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(m_connection, cookies[index], nullptr));
            if (reply)
                named.append(
                    {QString::fromUtf8(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get())),
                     atoms[index]});
        }
        return named;
    }

    bool hasOwner() const
    {
        Owned<xcb_get_selection_owner_reply_t> reply(
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_clipboard), nullptr));
        return reply && reply->owner != XCB_WINDOW_NONE;
    }

    Conversion convert(xcb_atom_t target)
    {
        xcb_convert_selection(m_connection, m_window, m_clipboard, target, m_property, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        // The top bit of response_type marks an event sent by another client, as an owner's answer
        // is: 159 masked with 0x7f gives 31, SelectionNotify.
        const auto event = waitFor([&](const xcb_generic_event_t *event) {
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                return false;
            const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
            return notify->requestor == m_window && notify->selection == m_clipboard && notify->target == target;
        });
        if (!event)
            return unread();
        // No property means that the owner refused, which is what a default Conversion says.
        if (reinterpret_cast<const xcb_selection_notify_event_t *>(event.get())->property == XCB_ATOM_NONE)
            return {};
        // Reading deletes the property, which also starts an incremental transfer.
        Owned<xcb_get_property_reply_t> reply = takeProperty();
        if (!reply)
            return unread();
        // The owner stores the marker before it sends the notification, so the marker's own
        // property event has already been dropped by waitFor() and is not taken for the first
        // piece.
        if (reply->type == m_incremental)
            return receiveIncrementally();
        return {Conversion::Kind::Data, bytesOf(*reply), reply->format};
    }

private:
    static Conversion unread() { return {Conversion::Kind::Unread, {}, 8}; }

    Owned<xcb_get_property_reply_t> takeProperty() const
    {
        // The length counts 4-byte units, so UINT32_MAX / 4 asks for close to 4 GiB and the value
        // comes in one reply. The server deletes a property only when it was read to its end.
        return Owned<xcb_get_property_reply_t>(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
            nullptr));
    }

    static QByteArray bytesOf(xcb_get_property_reply_t &reply)
    {
        return QByteArray(static_cast<const char *>(xcb_get_property_value(&reply)),
                          xcb_get_property_value_length(&reply));
    }

    // Large data arrives in pieces, each announced by a new property value;
    // an empty piece ends it.
    Conversion receiveIncrementally()
    {
        Conversion received{Conversion::Kind::Data, {}, 8};
        // Each takeProperty() deletes a piece, and the owner waits for that before it writes the
        // next. The deletion raises a property event too, hence the check of the state.
        for (;;) {
            const auto event = waitFor([&](const xcb_generic_event_t *event) {
                if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
                return notify->window == m_window && notify->atom == m_property
                    && notify->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!event)
                return unread();
            // A transfer that breaks off is no part of the contents to keep.
            Owned<xcb_get_property_reply_t> piece = takeProperty();
            if (!piece)
                return unread();
            if (xcb_get_property_value_length(piece.get()) == 0)
                return received;
            received.format = piece->format;
            received.bytes.append(bytesOf(*piece));
        }
    }

    // Returns the first matching event, or null at the deadline or on a broken connection. Events
    // that do not match are freed and lost, so callers must wait for things in the order they
    // arrive.
    template <typename Match> Owned<xcb_generic_event_t> waitFor(const Match &matches)
    {
        for (;;) {
            // The queue is emptied before poll(): an event that came in along with a reply sits in
            // xcb's memory, and the socket would not report it.
            while (Owned<xcb_generic_event_t> event{xcb_poll_for_event(m_connection)}) {
                if (matches(event.get()))
                    return event;
            }
            if (xcb_connection_has_error(m_connection))
                return nullptr;
            // Rounded up: with 0.4 ms left, a truncated 0 would give up before the deadline.
            const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(m_deadline
                                                                                - std::chrono::steady_clock::now());
            if (remaining.count() <= 0)
                return nullptr;
            pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            // The result is not needed: whether data, the timeout or a signal ended the wait, the
            // next round looks at the queue and the clock again.
            poll(&descriptor, 1, int(remaining.count()));
        }
    }

    xcb_connection_t *m_connection;
    X11ClipboardReader::Deadline m_deadline;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_atom_t m_clipboard = XCB_ATOM_NONE;
    xcb_atom_t m_property = XCB_ATOM_NONE;
    xcb_atom_t m_incremental = XCB_ATOM_NONE;
    bool m_open = false;
};

} // namespace

std::optional<PasteboardContents> X11ClipboardReader::read(Deadline deadline)
{
    SelectionRequestor requestor(deadline);
    if (!requestor.isOpen())
        return std::nullopt;
    // A clipboard without an owner is empty, which is an answer and not a failure.
    if (!requestor.hasOwner())
        return PasteboardContents{};
    const Conversion targets = requestor.convert(requestor.atom(QStringLiteral("TARGETS")));
    if (targets.kind == Conversion::Kind::Unread)
        return std::nullopt;
    QList<xcb_atom_t> atoms;
    // xcb delivers 32-bit elements as packed 4-byte values, so 12 bytes are three atoms. After a
    // refusal or another format the list stays empty, and so do the contents.
    if (targets.kind == Conversion::Kind::Data && targets.format == 32) {
        const auto *values = reinterpret_cast<const xcb_atom_t *>(targets.bytes.constData());
        atoms = QList<xcb_atom_t>(values, values + targets.bytes.size() / qsizetype(sizeof(xcb_atom_t)));
    }
    // Sorted by name, so formatsToSave() sees the targets in that order and not in the owner's.
    QMap<QString, xcb_atom_t> offered;
    for (const auto &[name, atom] : requestor.names(atoms))
        offered.insert(name, atom);

    QMap<QString, QByteArray> item;
    for (const QString &target : formatsToSave(offered.keys())) {
        const Conversion data = requestor.convert(offered.value(target));
        // Less than the whole would restore less than the user had.
        if (data.kind == Conversion::Kind::Unread)
            return std::nullopt;
        // A refused format, or one that is not a byte string, is not restored.
        if (data.kind != Conversion::Kind::Data || data.format != 8)
            continue;
        // In Latin-1 an é is the byte E9 and becomes C3 A9; the other formats are kept byte for
        // byte.
        item.insert(savedFormat(target), target == latin1Text ? QString::fromLatin1(data.bytes).toUtf8() : data.bytes);
    }
    PasteboardContents contents;
    if (!item.isEmpty())
        contents.items.append(item);
    return contents;
}

// For example STRING, TARGETS, UTF8_STRING, image/jpeg, image/png and text/html give UTF8_STRING,
// image/png and text/html.
QStringList X11ClipboardReader::formatsToSave(const QStringList &targets)
{
    QStringList saved;
    for (const QString &text : textTargets) {
        if (targets.contains(text)) {
            saved.append(text);
            break;
        }
    }
    QStringList images;
    for (const QString &target : targets) {
        if (target.startsWith(QStringLiteral("image/")))
            images.append(target);
    }
    // Without PNG the first image listed wins; read() passes sorted names, so image/bmp comes
    // before image/jpeg.
    if (!images.isEmpty())
        saved.append(images.contains(pngImage) ? pngImage : images.first());
    for (const QString &target : targets) {
        if (!target.startsWith(plainText) && !textTargets.contains(target)
            && !target.startsWith(QStringLiteral("image/")) && !plumbing.contains(target) && !saved.contains(target))
            saved.append(target);
    }
    return saved;
}

QString X11ClipboardReader::savedFormat(const QString &target)
{
    // At most one text encoding gets through formatsToSave(), so two cannot overwrite each other
    // under the shared name.
    return textTargets.contains(target) ? plainText : target;
}

} // namespace vrell
