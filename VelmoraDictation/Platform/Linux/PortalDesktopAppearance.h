#pragma once

#include "Platform/DesktopAppearance.h"

#include <QDBusVariant>

namespace vrell {

// Reads `color-scheme` from the desktop's settings portal
// (org.freedesktop.portal.Settings) and follows its change signal; without a
// portal there is no preference.
class PortalDesktopAppearance final : public DesktopAppearance {
    Q_OBJECT

public:
    explicit PortalDesktopAppearance(QObject *parent = nullptr);

    ColorScheme colorScheme() const override { return m_colorScheme; }

private slots:
    void settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void read();

    ColorScheme m_colorScheme = ColorScheme::noPreference;
};

} // namespace vrell
