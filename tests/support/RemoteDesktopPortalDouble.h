#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace vrell::testing {

// Test double of the desktop's remote-desktop portal (either version), its
// clipboard portal and the shortcuts portal's version, on the test's private
// session bus. Every request is granted at once; a version 2 start that was
// asked to persist hands out a fresh restore token. The clipboard is the
// desktop's: another application can take it (`takeSelection`) and ask the
// session for what it offers (`pasteFromSession`).
class RemoteDesktopPortalDouble final : public QObject {
    Q_OBJECT
public:
    // A version of 0 leaves that portal out.
    struct Versions {
        uint remoteDesktop = 1;
        uint clipboard = 0;
        uint shortcuts = 1;
    };

    explicit RemoteDesktopPortalDouble(Versions versions);
    ~RemoteDesktopPortalDouble() override;

    bool isRegistered() const { return m_registered; }
    const Versions &versions() const { return m_versions; }

    // The options of each SelectDevices call, in order.
    QList<QVariantMap> selectedDevices;
    // Each restore token handed out, in order.
    QStringList tokensGiven;
    bool clipboardRequested = false;
    // Answers the next starts as a user who cancels the desktop's dialog.
    bool refusesStart = false;
    // Fails that many of the next sessions asked for, as a portal not yet
    // ready does (an answer other than the user's).
    int sessionsFailing = 0;
    int sessionsAsked = 0;
    QString session;
    // Each key as it arrived, by evdev code: negative when released.
    QList<int> keycodes;
    // Keys are answered only when answerKeys() is called, as a busy portal would.
    bool holdsKeyAnswers = false;
    QList<QDBusMessage> keyAnswersHeld;
    void answerKeys();

    // Another application owns the clipboard with `contents`.
    void takeSelection(const QMap<QString, QByteArray> &contents);
    // The formats the session last announced; empty unless it owns the clipboard.
    QStringList sessionFormats() const { return m_sessionOwns ? m_sessionFormats : QStringList(); }
    // Another application pastes `format`: the session is asked to write it.
    // Its answer lands in `pasted` once written.
    void pasteFromSession(const QString &format);
    QMap<QString, QByteArray> pasted;
    // The next pasting application goes before reading anything.
    bool pasterHangsUp = false;
    // Each transfer's end as the session told it: whether it wrote everything.
    QList<bool> transfersDone;

    // Called through the adaptors.
    QDBusObjectPath createSession(const QVariantMap &options, const QDBusMessage &message);
    QDBusObjectPath selectDevices(const QVariantMap &options, const QDBusMessage &message);
    QDBusObjectPath start(const QDBusMessage &message, const QVariantMap &options);
    void requestClipboard() { clipboardRequested = true; }
    void setSelection(const QVariantMap &options);
    QDBusUnixFileDescriptor selectionWrite(uint serial);
    void selectionWriteDone(uint serial, bool success);
    QDBusUnixFileDescriptor selectionRead(const QString &format);

private:
    QDBusObjectPath respond(const QDBusMessage &message, const QVariantMap &options, const QVariantMap &results,
                            uint response = 0);
    void emitOwnerChanged(const QStringList &formats, bool sessionIsOwner);

    Versions m_versions;
    bool m_registered = false;
    uint m_persistMode = 0;
    QMap<QString, QByteArray> m_selection;
    bool m_sessionOwns = false;
    QStringList m_sessionFormats;
    uint m_nextSerial = 1;
    QMap<uint, QString> m_transferFormats;
    QMap<uint, int> m_transferReaders;
};

class RemoteDesktopAdaptorDouble final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.RemoteDesktop")
    Q_PROPERTY(uint version READ version)
public:
    explicit RemoteDesktopAdaptorDouble(RemoteDesktopPortalDouble &portal);
    uint version() const { return m_portal.versions().remoteDesktop; }

public slots:
    QDBusObjectPath CreateSession(const QVariantMap &options, const QDBusMessage &message);
    QDBusObjectPath SelectDevices(const QDBusObjectPath &session, const QVariantMap &options,
                                  const QDBusMessage &message);
    QDBusObjectPath Start(const QDBusObjectPath &session, const QString &parent, const QVariantMap &options,
                          const QDBusMessage &message);
    void NotifyKeyboardKeycode(const QDBusObjectPath &session, const QVariantMap &options, int keycode, uint state,
                               const QDBusMessage &message);

private:
    RemoteDesktopPortalDouble &m_portal;
};

class ClipboardAdaptorDouble final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Clipboard")
    Q_PROPERTY(uint version READ version)
public:
    explicit ClipboardAdaptorDouble(RemoteDesktopPortalDouble &portal);
    uint version() const { return m_portal.versions().clipboard; }

public slots:
    void RequestClipboard(const QDBusObjectPath &session, const QVariantMap &options);
    void SetSelection(const QDBusObjectPath &session, const QVariantMap &options);
    QDBusUnixFileDescriptor SelectionWrite(const QDBusObjectPath &session, uint serial);
    void SelectionWriteDone(const QDBusObjectPath &session, uint serial, bool success);
    QDBusUnixFileDescriptor SelectionRead(const QDBusObjectPath &session, const QString &format);

private:
    RemoteDesktopPortalDouble &m_portal;
};

class GlobalShortcutsAdaptorDouble final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    explicit GlobalShortcutsAdaptorDouble(RemoteDesktopPortalDouble &portal);
    uint version() const { return m_portal.versions().shortcuts; }

private:
    RemoteDesktopPortalDouble &m_portal;
};

} // namespace vrell::testing
