#pragma once

#include <QString>
#include <QVariant>
#include <optional>

namespace vrell::SettingsPortal {

inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString interface = QStringLiteral("org.freedesktop.portal.Settings");

// One value of the desktop's settings portal on the session bus, unwrapped;
// nothing without a portal or such a key. Waits at most half a second.
std::optional<QVariant> read(const QString &nameSpace, const QString &key);

// A value of a reply without the one or two variants the portal wraps it in,
// depending on its version.
QVariant unwrapped(QVariant value);

} // namespace vrell::SettingsPortal
