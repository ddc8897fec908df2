/*
 * Plays the desktop portal on the session bus, so that a client's remote desktop and clipboard
 * calls can be tested without a real desktop. The adaptors receive the D-Bus calls and hand them
 * to one shared object, which records what was asked and holds the session, the selection and the
 * open transfers. Session calls return a request path at once and deliver their outcome later as a
 * signal, so an event loop must run. Clipboard contents travel through pipes, in either direction.
 */
#include "RemoteDesktopPortalDouble.h"

#include <QDBusConnection>
#include <QTimer>

#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace vrell::testing {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString clipboardInterface = QStringLiteral("org.freedesktop.portal.Clipboard");

// The caller's part of a request or session path, as the portal names it.
QString senderPart(const QDBusMessage &message)
{
    // A unique bus name such as ":1.42" becomes "1_42": the colon goes and dots turn into
    // underscores, as object paths allow neither. A message without a sender falls back to this
    // process's own name.
    QString sender = message.service().isEmpty() ? QDBusConnection::sessionBus().baseService() : message.service();
    sender = sender.mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return sender;
}

// Takes over `fd`: the caller must not use or close it afterwards. Closing it here matters for
// pipes, as a writing end left open would keep the reader from seeing the end of the data.
QDBusUnixFileDescriptor passOn(int fd)
{
    // The descriptor object keeps a copy of its own.
    QDBusUnixFileDescriptor passed(fd);
    ::close(fd);
    return passed;
}

} // namespace

RemoteDesktopPortalDouble::RemoteDesktopPortalDouble(Versions versions)
    : m_versions(versions)
{
    // A version of 0 leaves the interface off the bus, as on a desktop that lacks it. The adaptors
    // are children of this object, which deletes them.
    if (m_versions.remoteDesktop > 0)
        new RemoteDesktopAdaptorDouble(*this);
    if (m_versions.clipboard > 0)
        new ClipboardAdaptorDouble(*this);
    if (m_versions.shortcuts > 0)
        new GlobalShortcutsAdaptorDouble(*this);
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.registerObject(portalPath, this, QDBusConnection::ExportAdaptors);
    // The name is claimed last, so a client that sees the service appear already finds the object
    // behind it. Claiming fails if another process owns the name.
    m_registered = bus.registerService(portalService);
}

RemoteDesktopPortalDouble::~RemoteDesktopPortalDouble()
{
    // Transfers that were never reported done still have their reading ends open.
    for (const int fd : std::as_const(m_transferReaders))
        ::close(fd);
    QDBusConnection::sessionBus().unregisterService(portalService);
    QDBusConnection::sessionBus().unregisterObject(portalPath);
}

// Answers a portal call in two steps: it returns the request's path now and sends the `Response`
// signal to that path from the event loop. With sender ":1.42" and the token "a", the path ends in
// "/request/1_42/a", which the client can work out beforehand and subscribe to in time.
QDBusObjectPath RemoteDesktopPortalDouble::respond(const QDBusMessage &message, const QVariantMap &options,
                                                   const QVariantMap &results, uint response)
{
    const QString request = QStringLiteral("%1/request/%2/%3")
                                .arg(portalPath, senderPart(message),
                                     options.value(QStringLiteral("handle_token")).toString());
    // After the reply, as the portal answers once the user has.
    QTimer::singleShot(0, this, [request, results, response] {
        QDBusMessage signal = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        signal << response << results;
        QDBusConnection::sessionBus().send(signal);
    });
    return QDBusObjectPath(request);
}

QDBusObjectPath RemoteDesktopPortalDouble::createSession(const QVariantMap &options, const QDBusMessage &message)
{
    session = QStringLiteral("%1/session/%2/%3")
                  .arg(portalPath, senderPart(message),
                       options.value(QStringLiteral("session_handle_token")).toString());
    // Clipboard access belongs to one session, so a new one has to request it again.
    clipboardRequested = false;
    ++sessionsAsked;
    // Counts down per attempt: set to 2, the first two calls answer with response 2 and the third
    // succeeds. Failed attempts count in `sessionsAsked` too.
    if (sessionsFailing > 0) {
        --sessionsFailing;
        return respond(message, options, {}, 2);
    }
    return respond(message, options, {{QStringLiteral("session_handle"), session}});
}

QDBusObjectPath RemoteDesktopPortalDouble::selectDevices(const QVariantMap &options, const QDBusMessage &message)
{
    QVariantMap asked = options;
    // The token names just this one request, so it is dropped to let tests compare the remaining
    // options directly.
    asked.remove(QStringLiteral("handle_token"));
    selectedDevices.append(asked);
    // Kept for `start`, which decides on a restore token by it; a missing option reads as 0.
    m_persistMode = asked.value(QStringLiteral("persist_mode")).toUInt();
    return respond(message, options, {});
}

QDBusObjectPath RemoteDesktopPortalDouble::start(const QDBusMessage &message, const QVariantMap &options)
{
    if (refusesStart)
        return respond(message, options, {}, 1);
    QVariantMap results{{QStringLiteral("devices"), 1U}};
    // Below version 2 the results hold the devices alone, so clients can be tested against a
    // portal that reports neither the clipboard nor a token.
    if (m_versions.remoteDesktop >= 2) {
        results.insert(QStringLiteral("clipboard_enabled"), clipboardRequested && m_versions.clipboard > 0);
        if (m_persistMode == 2) {
            // Numbered from the tokens already given: "restore-1" first, then "restore-2", so a
            // test can tell which start a token came from.
            tokensGiven.append(QStringLiteral("restore-%1").arg(tokensGiven.size() + 1));
            results.insert(QStringLiteral("restore_token"), tokensGiven.last());
        }
    }
    return respond(message, options, results);
}

void RemoteDesktopPortalDouble::emitOwnerChanged(const QStringList &formats, bool sessionIsOwner)
{
    QDBusMessage changed = QDBusMessage::createSignal(portalPath, clipboardInterface,
                                                      QStringLiteral("SelectionOwnerChanged"));
    changed << QVariant::fromValue(QDBusObjectPath(session))
            << QVariantMap{{QStringLiteral("mime_types"), formats},
                           {QStringLiteral("session_is_owner"), sessionIsOwner}};
    QDBusConnection::sessionBus().send(changed);
}

// Acts as another application copying something: `selectionRead` serves these contents until the
// session sets a selection of its own.
void RemoteDesktopPortalDouble::takeSelection(const QMap<QString, QByteArray> &contents)
{
    m_selection = contents;
    m_sessionOwns = false;
    emitOwnerChanged(contents.keys(), false);
}

void RemoteDesktopPortalDouble::setSelection(const QVariantMap &options)
{
    m_sessionOwns = true;
    m_sessionFormats = options.value(QStringLiteral("mime_types")).toStringList();
    // The other application's contents are gone once the session owns the clipboard.
    m_selection.clear();
    emitOwnerChanged(m_sessionFormats, true);
}

// Acts as another application pasting what the session offers. The signal carries a new serial,
// with which the client calls `SelectionWrite` for a descriptor and then `SelectionWriteDone`; the
// bytes end up in `pasted` under the format remembered here.
void RemoteDesktopPortalDouble::pasteFromSession(const QString &format)
{
    const uint serial = m_nextSerial++;
    m_transferFormats.insert(serial, format);
    QDBusMessage transfer = QDBusMessage::createSignal(portalPath, clipboardInterface,
                                                       QStringLiteral("SelectionTransfer"));
    transfer << QVariant::fromValue(QDBusObjectPath(session)) << format << serial;
    QDBusConnection::sessionBus().send(transfer);
}

QDBusUnixFileDescriptor RemoteDesktopPortalDouble::selectionWrite(uint serial)
{
    int ends[2];
    // Non-blocking, so that reading in `selectionWriteDone` stops when the pipe is empty even
    // though a writer is still open. An unknown serial gets an invalid descriptor.
    if (!m_transferFormats.contains(serial) || ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return {};
    // With the reading end closed, the session's writes fail with a broken pipe, as when the
    // pasting application quits.
    if (pasterHangsUp)
        ::close(ends[0]);
    else
        m_transferReaders.insert(serial, ends[0]);
    return passOn(ends[1]);
}

void RemoteDesktopPortalDouble::selectionWriteDone(uint serial, bool success)
{
    transfersDone.append(success);
    const int fd = m_transferReaders.take(serial);
    const QString format = m_transferFormats.take(serial);
    // `take` gives 0 for a serial without a reader, as after a hang-up; the outcome is recorded
    // above, but there is nothing to read.
    if (fd <= 0)
        return;
    // Written in full before the session says it is done; the session's
    // copy of the descriptor may still be open, so nothing waits for its end.
    QByteArray bytes;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, got);
    ::close(fd);
    // The pipe is emptied either way, but bytes of a transfer reported as failed are not kept.
    if (success)
        pasted.insert(format, bytes);
}

QDBusUnixFileDescriptor RemoteDesktopPortalDouble::selectionRead(const QString &format)
{
    int ends[2];
    // Nothing can be read while the session itself owns the selection, nor in a format that was
    // not offered; both give an invalid descriptor.
    if (m_sessionOwns || !m_selection.contains(format) || ::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    const QByteArray &bytes = m_selection[format];
    // Small enough for the pipe: written whole, then ended.
    const ssize_t put = ::write(ends[1], bytes.constData(), size_t(bytes.size()));
    (void)put;
    ::close(ends[1]);
    return passOn(ends[0]);
}

RemoteDesktopAdaptorDouble::RemoteDesktopAdaptorDouble(RemoteDesktopPortalDouble &portal)
    : QDBusAbstractAdaptor(&portal)
    , m_portal(portal)
{
}

QDBusObjectPath RemoteDesktopAdaptorDouble::CreateSession(const QVariantMap &options, const QDBusMessage &message)
{
    return m_portal.createSession(options, message);
}

QDBusObjectPath RemoteDesktopAdaptorDouble::SelectDevices(const QDBusObjectPath &, const QVariantMap &options,
                                                          const QDBusMessage &message)
{
    return m_portal.selectDevices(options, message);
}

QDBusObjectPath RemoteDesktopAdaptorDouble::Start(const QDBusObjectPath &, const QString &, const QVariantMap &options,
                                                  const QDBusMessage &message)
{
    return m_portal.start(message, options);
}

void RemoteDesktopAdaptorDouble::NotifyKeyboardKeycode(const QDBusObjectPath &, const QVariantMap &, int keycode,
                                                       uint state, const QDBusMessage &message)
{
    // The sign carries the state: keycode 30 is logged as 30 when pressed and as -30 when
    // released, so one list shows the order of both.
    m_portal.keycodes.append(state != 0 ? keycode : -keycode);
    if (m_portal.holdsKeyAnswers) {
        // Stops Qt from replying when this method returns; the prepared reply waits until
        // `answerKeys` sends it, which lets a test see how the client behaves while keys go
        // unanswered.
        message.setDelayedReply(true);
        m_portal.keyAnswersHeld.append(message.createReply());
    }
}

void RemoteDesktopPortalDouble::answerKeys()
{
    // The list is emptied before sending, so a second call does not answer the same keys twice.
    for (const QDBusMessage &answer : std::exchange(keyAnswersHeld, {}))
        QDBusConnection::sessionBus().send(answer);
}

ClipboardAdaptorDouble::ClipboardAdaptorDouble(RemoteDesktopPortalDouble &portal)
    : QDBusAbstractAdaptor(&portal)
    , m_portal(portal)
{
}

// Like the other clipboard calls, this ignores the session path, as the portal object tracks one
// session at a time.
void ClipboardAdaptorDouble::RequestClipboard(const QDBusObjectPath &, const QVariantMap &)
{
    m_portal.requestClipboard();
}

void ClipboardAdaptorDouble::SetSelection(const QDBusObjectPath &, const QVariantMap &options)
{
    m_portal.setSelection(options);
}

QDBusUnixFileDescriptor ClipboardAdaptorDouble::SelectionWrite(const QDBusObjectPath &, uint serial)
{
    return m_portal.selectionWrite(serial);
}

void ClipboardAdaptorDouble::SelectionWriteDone(const QDBusObjectPath &, uint serial, bool success)
{
    m_portal.selectionWriteDone(serial, success);
}

QDBusUnixFileDescriptor ClipboardAdaptorDouble::SelectionRead(const QDBusObjectPath &, const QString &format)
{
    return m_portal.selectionRead(format);
}

GlobalShortcutsAdaptorDouble::GlobalShortcutsAdaptorDouble(RemoteDesktopPortalDouble &portal)
    : QDBusAbstractAdaptor(&portal)
    , m_portal(portal)
{
}

} // namespace vrell::testing
