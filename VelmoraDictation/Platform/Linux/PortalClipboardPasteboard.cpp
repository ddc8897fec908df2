/*
 * Offers and reads the clipboard over the desktop portal, within the session that
 * RemoteDesktopPortal holds. Either this object owns the selection and keeps its bytes in m_owned,
 * or another application does and m_offered lists the formats it announced; whichever side takes
 * over clears the other. Each takeover raises m_changeCount before changed() is emitted, so a
 * handler sees the new state. When someone pastes our data, the portal asks for it by signal and a
 * pool thread writes it into the pipe the portal opens. Foreign data is read through a pipe too,
 * against a deadline.
 */
#include "PortalClipboardPasteboard.h"

#include "FileDescriptor.h"
#include "PipeWrites.h"
#include "PoolTask.h"
#include "PortalRequest.h"
#include "RemoteDesktopPortal.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QFutureWatcher>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace vrell {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Addresses the portal's one fixed object; the callers append the arguments, starting with the
// session path.
QDBusMessage clipboardCall(const QString &method)
{
    return QDBusMessage::createMethodCall(QString::fromLatin1(PortalRequest::service),
                                          QString::fromLatin1(PortalRequest::path),
                                          QString::fromLatin1(RemoteDesktopPortal::clipboardInterface), method);
}

// Everything the descriptor gives until its end, or nothing when the owner
// does not finish by `until`.
std::optional<QByteArray> readAll(int fd, SteadyClock::time_point until)
{
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        // The time left is worked out again on each round, so an owner that sends a few bytes at a
        // time cannot stretch the deadline. With 1000 ms allowed and 300 ms gone, the next poll
        // waits 700 ms at most.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now()).count();
        if (left <= 0)
            return std::nullopt;
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(left));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return std::nullopt;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // An interrupted or not yet ready read goes back to poll, which again counts against the
        // deadline.
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0)
            return std::nullopt;
        // End of file is the only way to succeed. An owner that closes at once gives an empty
        // array, which differs from the nullopt of a failure.
        if (got == 0)
            return bytes;
        bytes.append(buffer, got);
    }
}

// One format of the current selection as its owner hands it over.
std::optional<QByteArray> readFormat(const QDBusConnection &bus, const QString &session, const QString &format,
                                     SteadyClock::time_point until)
{
    QDBusMessage read = clipboardCall(QStringLiteral("SelectionRead"));
    read << QVariant::fromValue(QDBusObjectPath(session)) << format;
    // The call may use only what is left of the shared deadline. The check below also keeps a
    // negative number away from it, since Qt takes a timeout of -1 to mean its default.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now()).count();
    if (left <= 0)
        return std::nullopt;
    const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(read, QDBus::Block, int(left));
    if (!reply.isValid() || !reply.value().isValid())
        return std::nullopt;
    // The descriptor belongs to `reply`, which stays in scope until the read has ended.
    return readAll(reply.value().fileDescriptor(), until);
}

// The formats are read one after another against a single deadline, not one each. If the first
// uses up the time, the rest fail at once and are missing from the item.
PasteboardContents readSelection(const QDBusConnection &bus, const QString &session, const QStringList &formats,
                                 SteadyClock::time_point until)
{
    QMap<QString, QByteArray> item;
    for (const QString &format : formats) {
        // A format whose data does not come is left out.
        if (const auto bytes = readFormat(bus, session, format, until))
            item.insert(format, *bytes);
    }
    // When no format could be read the result has no items at all, rather than one empty item.
    PasteboardContents contents;
    if (!item.isEmpty())
        contents.items.append(item);
    return contents;
}

} // namespace

PortalClipboardPasteboard::PortalClipboardPasteboard(RemoteDesktopPortal &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_bus(session.bus())
{
    const QString service = QString::fromLatin1(PortalRequest::service);
    const QString path = QString::fromLatin1(PortalRequest::path);
    const QString interface = QString::fromLatin1(RemoteDesktopPortal::clipboardInterface);
    // Both slots take the raw message and compare its session path with ours before they act on
    // it.
    m_bus.connect(service, path, interface, QStringLiteral("SelectionOwnerChanged"), this,
                  SLOT(ownerChanged(QDBusMessage)));
    m_bus.connect(service, path, interface, QStringLiteral("SelectionTransfer"), this,
                  SLOT(transferRequested(QDBusMessage)));
}

void PortalClipboardPasteboard::ownerChanged(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).value<QDBusObjectPath>().path() != m_session.session())
        return;
    const QVariantMap options = qdbus_cast<QVariantMap>(arguments.at(1));
    // Our own selection coming back is no news.
    if (options.value(QStringLiteral("session_is_owner")).toBool())
        return;
    // Another application owns the selection now, so our bytes must go: contents() prefers m_owned
    // whenever it is not empty.
    m_owned.clear();
    m_offered = qdbus_cast<QStringList>(options.value(QStringLiteral("mime_types")));
    ++m_changeCount;
    emit changed();
}

void PortalClipboardPasteboard::transferRequested(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 3 || arguments.at(0).value<QDBusObjectPath>().path() != m_session.session())
        return;
    const QString format = arguments.at(1).toString();
    const uint serial = arguments.at(2).toUInt();
    // The bytes and the count are passed by value as they stand now, so a selection change while
    // the pipe is being opened does not alter what this paste receives. A format we do not hold
    // gives empty bytes.
    write(serial, m_owned.value(format), m_changeCount);
}

// Asks for the pipe without blocking, then leaves the writing to a pool thread. That thread works
// on copies alone and never touches this object, which may be gone before a slow reader has
// finished.
void PortalClipboardPasteboard::write(uint serial, const QByteArray &data, qint64 changeCount)
{
    const QString session = m_session.session();
    QDBusMessage open = clipboardCall(QStringLiteral("SelectionWrite"));
    open << QVariant::fromValue(QDBusObjectPath(session)) << serial;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(open), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, session, serial, data, changeCount] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        // A descriptor of our own, written off this thread: the reader sets
        // the pace, and an image may be far larger than the pipe holds.
        const int fd = !reply.isError() && reply.value().isValid() ? ::dup(reply.value().fileDescriptor()) : -1;
        // Emitted once the pipe is there, before the bytes have gone through it. The count is the
        // one from the time of the request, so listeners can tell which selection was pasted.
        if (fd >= 0)
            emit handedOver(changeCount);
        (void)runOnPool([bus = m_bus, fd, session, serial, data] {
            const FileDescriptor target(fd);
            // Without a descriptor nothing is written, but the portal still gets its
            // SelectionWriteDone, with false, so that the transfer is closed.
            const bool written = target.get() >= 0 && writeWholly(target.get(), data);
            QDBusMessage done = clipboardCall(QStringLiteral("SelectionWriteDone"));
            done << QVariant::fromValue(QDBusObjectPath(session)) << serial << written;
            bus.send(done);
        });
    });
}

// Blocks the caller for up to readDeadline when another application owns the selection; our own
// data comes straight from memory.
PasteboardContents PortalClipboardPasteboard::contents() const
{
    if (!m_owned.isEmpty())
        return {{m_owned}};
    if (!m_session.clipboardEnabled() || m_offered.isEmpty())
        return {};
    return readSelection(m_bus, m_session.session(), m_offered, SteadyClock::now() + readDeadline);
}

void PortalClipboardPasteboard::readContents(std::chrono::milliseconds deadline, ContentsHandler done)
{
    // These cases need no waiting, so `done` runs before this method returns. In the remaining
    // case it runs later, from the event loop.
    if (!m_owned.isEmpty() || !m_session.clipboardEnabled() || m_offered.isEmpty()) {
        done(contents());
        return;
    }
    using Result = std::optional<PasteboardContents>;
    const SteadyClock::time_point until = SteadyClock::now() + deadline;
    // Gone with the pasteboard, so a late result is dropped.
    auto *watcher = new QFutureWatcher<Result>(this);
    // Connected before the future is set, so that even a read that ends at once is reported.
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, done = std::move(done)] {
        done(watcher->result());
        watcher->deleteLater();
    });
    // The worker gets copies of the session path and the formats, because the members may change
    // on the main thread while it reads.
    watcher->setFuture(runOnPool([bus = m_bus, session = m_session.session(), formats = m_offered, until]() -> Result {
        PasteboardContents contents = readSelection(bus, session, formats, until);
        // An owner too slow for the deadline gave no snapshot to restore.
        if (SteadyClock::now() >= until)
            return std::nullopt;
        // Formats that failed before the deadline are merely missing here, whereas reaching the
        // deadline drops even those already read.
        return contents;
    }));
}

void PortalClipboardPasteboard::observeChanges(QObject *context, std::function<void()> handler)
{
    // The connection ends with `context`, so the handler does not outlive what it refers to.
    connect(this, &PortalClipboardPasteboard::changed, context, std::move(handler));
}

void PortalClipboardPasteboard::observeTransfers(QObject *context, std::function<void(qint64)> handler)
{
    connect(this, &PortalClipboardPasteboard::handedOver, context, std::move(handler));
}

// Takes over the selection. The members change only after the portal has accepted, so a refusal or
// a timeout leaves the earlier contents and the count as they were.
bool PortalClipboardPasteboard::offer(const QMap<QString, QByteArray> &data)
{
    if (!m_session.clipboardEnabled())
        return false;
    QDBusMessage set = clipboardCall(QStringLiteral("SetSelection"));
    // Only the names of the formats are sent; the bytes stay here until transferRequested asks for
    // one of them.
    set << QVariant::fromValue(QDBusObjectPath(m_session.session()))
        << QVariantMap{{QStringLiteral("mime_types"), QStringList(data.keys())}};
    // Answered before whoever pastes next asks the portal for it.
    const QDBusMessage reply = m_bus.call(set, QDBus::Block, int(readDeadline.count()));
    if (reply.type() != QDBusMessage::ReplyMessage)
        return false;
    m_owned = data;
    m_offered.clear();
    ++m_changeCount;
    emit changed();
    return true;
}

void PortalClipboardPasteboard::setContents(const PasteboardContents &contents)
{
    QMap<QString, QByteArray> data;
    // A Wayland selection is one item: later items add the types the first lacks.
    for (const auto &item : contents.items) {
        // The first item to bring a type wins. Items {text/plain: "a"} and {text/plain: "b",
        // text/html: "c"} become text/plain "a" with text/html "c".
        for (auto it = item.constBegin(); it != item.constEnd(); ++it) {
            if (!data.contains(it.key()))
                data.insert(it.key(), it.value());
        }
    }
    offer(data);
}

bool PortalClipboardPasteboard::setPlainText(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // The same UTF-8 bytes go out under three names, since applications differ in the one they ask
    // for.
    return offer({{QStringLiteral("text/plain;charset=utf-8"), bytes},
                  {QStringLiteral("text/plain"), bytes},
                  {QStringLiteral("UTF8_STRING"), bytes}});
}

} // namespace vrell
