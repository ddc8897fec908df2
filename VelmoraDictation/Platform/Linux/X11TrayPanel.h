#pragma once

#include "Platform/TrayPanel.h"

#include <QDBusVariant>
#include <QObject>

namespace vrell {

// Reads the panel's shade from the colours an XEmbed tray publishes for its
// icons (_NET_SYSTEM_TRAY_COLORS on the tray selection's owner): a light
// foreground means a dark panel. Without them it follows the colour scheme
// of the desktop's settings portal.
class X11TrayPanel final : public QObject, public TrayPanel {
    Q_OBJECT

public:
    explicit X11TrayPanel(QObject *parent = nullptr);

    PanelShade shade() const override;

    // What the tray's foreground colour (16 bits a channel) says of its panel.
    static PanelShade shadeBehind(quint16 red, quint16 green, quint16 blue);

private slots:
    void settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void readColorScheme();

    // The portal's answer, kept: shade() is asked on every icon change.
    PanelShade m_colorScheme = PanelShade::unknown;
};

} // namespace vrell
