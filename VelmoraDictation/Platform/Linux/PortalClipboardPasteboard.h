#pragma once

#include "Platform/Pasteboard.h"

#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QStringList>

class QDBusMessage;

namespace vrell {

class RemoteDesktopPortal;

// The clipboard through the desktop's clipboard portal, inside the
// remote-desktop session that types: written and read from the background,
// without a focused window. Until the session has started with the clipboard
// it holds nothing and takes no text, so a paste is never reported for a
// clipboard other applications do not see.
class PortalClipboardPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    explicit PortalClipboardPasteboard(RemoteDesktopPortal &session, QObject *parent = nullptr);

    PasteboardContents contents() const override;
    void readContents(std::chrono::milliseconds deadline, ContentsHandler done) override;
    void observeChanges(QObject *context, std::function<void()> handler) override;
    void observeTransfers(QObject *context, std::function<void(qint64 changeCount)> handler) override;
    bool tellsTransfers() const override { return true; }
    void setContents(const PasteboardContents &contents) override;
    bool setPlainText(const QString &text) override;
    // The portal has no primary selection.
    void setPrimarySelection(const QString &text) override { (void)text; }
    qint64 changeCount() const override { return m_changeCount; }

signals:
    void changed();
    void handedOver(qint64 changeCount);

private slots:
    void ownerChanged(const QDBusMessage &message);
    void transferRequested(const QDBusMessage &message);

private:
    static constexpr std::chrono::milliseconds readDeadline{1000};

    bool offer(const QMap<QString, QByteArray> &data);
    // Hands `data`, written at `changeCount`, to the paste of `serial`.
    void write(uint serial, const QByteArray &data, qint64 changeCount);

    RemoteDesktopPortal &m_session;
    QDBusConnection m_bus;
    // What this session owns; empty while another application does.
    QMap<QString, QByteArray> m_owned;
    // The formats the other owner announced.
    QStringList m_offered;
    qint64 m_changeCount = 0;
};

} // namespace vrell
