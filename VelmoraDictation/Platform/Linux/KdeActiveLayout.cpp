/*
 * Keeps the index of the active keyboard layout in step with the desktop's layout service. Switch
 * signals carry the index themselves, while a changed list or a new service owner leads to an
 * asynchronous question. Both ways end in take(), which stores the index and tells listeners.
 */
#include "KdeActiveLayout.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace vrell {

namespace {

const QString service = QStringLiteral("org.kde.keyboard");
const QString path = QStringLiteral("/Layouts");
const QString interface = QStringLiteral("org.kde.KeyboardLayouts");

} // namespace

KdeActiveLayout::KdeActiveLayout(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_watcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange)
{
    m_bus.connect(service, path, interface, QStringLiteral("layoutChanged"), this, SLOT(switched(quint32)));
    // A changed list may move the active layout to another index.
    m_bus.connect(service, path, interface, QStringLiteral("layoutListChanged"), this, SLOT(ask()));
    connect(&m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &after) {
                // A change of owner counts as a switch too, so an answer still due from the
                // previous owner is dropped: asked at 4, it finds 5.
                ++m_switches;
                if (after.isEmpty())
                    take(0);
                else
                    ask();
            });
    // Asked after the signals are connected, so a switch in the meantime is heard; until the
    // answer the index is 0.
    ask();
}

void KdeActiveLayout::switched(quint32 index)
{
    ++m_switches;
    take(index);
}

void KdeActiveLayout::ask()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("getLayout"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, asked = m_switches] {
        watcher->deleteLater();
        const QDBusPendingReply<quint32> reply = *watcher;
        if (asked != m_switches)
            return;
        // Any other error, such as a timeout, keeps the last known index.
        if (!reply.isError())
            take(reply.value());
        else if (reply.error().type() == QDBusError::ServiceUnknown)
            // No service: one layout, the first.
            take(0);
    });
}

void KdeActiveLayout::take(quint32 index)
{
    if (index == m_index)
        return;
    m_index = index;
    emit changed();
}

} // namespace vrell
