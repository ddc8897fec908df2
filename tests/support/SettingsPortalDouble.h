#pragma once

#include <QDBusVariant>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

namespace vrell::testing {

// Test double of the desktop's settings portal (org.freedesktop.portal.Settings)
// on the test's private session bus: answers reads of the appearance
// namespace from its table and announces the changes it is given. Every
// appearance key it knows starts at 0 (no preference).
class SettingsPortalDouble final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    static inline const QString appearance = QStringLiteral("org.freedesktop.appearance");

    SettingsPortalDouble();
    ~SettingsPortalDouble() override;

    // Whether the double holds the portal's name on the bus.
    bool isRegistered() const { return m_registered; }
    // Stores `value` without telling anyone.
    void set(const QString &key, uint value);
    // Stores `value` and announces it as the portal does.
    void change(const QString &key, uint value);

public slots:
    QDBusVariant Read(const QString &nameSpace, const QString &key);

private:
    QMap<QString, QVariant> m_values;
    bool m_registered = false;
};

} // namespace vrell::testing
