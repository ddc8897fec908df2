#include "LinuxDisplayAccessibility.h"

#include "SettingsPortal.h"
#include "X11Connection.h"
#include "X11Session.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QWidget>
#include <X11/Xlib.h>

namespace vrell {
namespace {

const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString gnomeInterface = QStringLiteral("org.gnome.desktop.interface");

bool compositorRunning()
{
    if (!X11Session::isAvailable())
        return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const X11Connection connection = X11Connection::openDefault();
    if (!connection)
        return false;
    Display *display = connection.display();
    const QByteArray selection = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    return XGetSelectionOwner(display, XInternAtom(display, selection.constData(), False)) != None;
}

} // namespace

LinuxDisplayAccessibility::LinuxDisplayAccessibility(QObject *parent)
    : DisplayAccessibility(parent)
{
    readAll();
    QDBusConnection::sessionBus().connect(SettingsPortal::service, SettingsPortal::path, SettingsPortal::interface,
                                          QStringLiteral("SettingChanged"), this,
                                          SLOT(settingChanged(QString, QString, QDBusVariant)));
}

DisplayAccessibilityOptions LinuxDisplayAccessibility::options() const
{
    // Asked afresh each time: the application may start at login before the
    // compositing manager does, or outlive it.
    DisplayAccessibilityOptions current = m_options;
    current.compositorRunning = compositorRunning();
    return current;
}

void LinuxDisplayAccessibility::readAll()
{
    // contrast: 1 = higher contrast; reduced-motion: 1 = reduced. Desktops
    // without the newer key still say whether animations are on.
    m_options.increaseContrast = SettingsPortal::read(appearance, QStringLiteral("contrast")).value_or(0).toUInt() == 1;
    if (const auto reduced = SettingsPortal::read(appearance, QStringLiteral("reduced-motion")))
        m_options.reduceMotion = reduced->toUInt() == 1;
    else
        m_options.reduceMotion =
            !SettingsPortal::read(gnomeInterface, QStringLiteral("enable-animations")).value_or(true).toBool();
    // No portal key exists for less transparency; high contrast implies it.
    m_options.reduceTransparency = false;
}

void LinuxDisplayAccessibility::settingChanged(const QString &nameSpace, const QString &, const QDBusVariant &)
{
    if (nameSpace != appearance && nameSpace != gnomeInterface)
        return;
    const DisplayAccessibilityOptions before = m_options;
    readAll();
    if (!(m_options == before))
        emit changed();
}

void LinuxDisplayAccessibility::announce(QWidget *window, const QString &text, AnnouncementPriority)
{
    // Qt of this generation has no announcement request; screen readers speak
    // an alert whose description changed.
    if (!window || !QAccessible::isActive())
        return;
    window->setAccessibleDescription(text);
    QAccessibleEvent event(window, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

} // namespace vrell
