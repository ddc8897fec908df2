#pragma once

#include "Platform/DisplayAccessibility.h"

#include <QDBusVariant>

namespace vrell {

// Reads the preferences from the desktop's settings portal
// (org.freedesktop.portal.Settings) and follows its change signal; without a
// portal every preference is off. Compositing is read from the X11
// compositing-manager selection; Wayland always composites.
class LinuxDisplayAccessibility final : public DisplayAccessibility {
    Q_OBJECT

public:
    explicit LinuxDisplayAccessibility(QObject *parent = nullptr);

    DisplayAccessibilityOptions options() const override;
    void announce(QWidget *window, const QString &text, AnnouncementPriority priority) override;

private slots:
    void settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void readAll();

    DisplayAccessibilityOptions m_options;
};

} // namespace vrell
