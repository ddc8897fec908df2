#include "Platform/Linux/LinuxDisplayAccessibility.h"
#include "WaitForEvent.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMap>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vrell {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString appearance = QStringLiteral("org.freedesktop.appearance");

// Test double of the desktop's settings portal on the private session bus:
// answers reads from its table and announces the changes it is given.
class SettingsPortalDouble final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    SettingsPortalDouble()
    {
        set(QStringLiteral("contrast"), 0U);
        set(QStringLiteral("reduced-motion"), 0U);
        set(QStringLiteral("color-scheme"), 0U);
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.registerObject(portalPath, this, QDBusConnection::ExportAllSlots);
        registered = bus.registerService(portalService);
    }

    ~SettingsPortalDouble() override
    {
        QDBusConnection::sessionBus().unregisterService(portalService);
        QDBusConnection::sessionBus().unregisterObject(portalPath);
    }

    void change(const QString &key, uint value)
    {
        set(key, value);
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << appearance << key << QVariant::fromValue(QDBusVariant(value));
        QDBusConnection::sessionBus().send(signal);
    }

    bool registered = false;

public slots:
    QDBusVariant Read(const QString &nameSpace, const QString &key)
    {
        return QDBusVariant(m_values.value(nameSpace + QLatin1Char('/') + key, 0U));
    }

private:
    void set(const QString &key, uint value) { m_values.insert(appearance + QLatin1Char('/') + key, value); }

    QMap<QString, QVariant> m_values;
};

// The desktop's change of a preference reaches whoever follows them; a
// change that leaves the preferences as they were is not passed on.
TEST(DisplayPortal, AChangedPreferenceIsTold)
{
    SettingsPortalDouble portal;
    ASSERT_TRUE(portal.registered);
    LinuxDisplayAccessibility display;
    EXPECT_FALSE(display.options().increaseContrast);
    QSignalSpy changed(&display, &DisplayAccessibility::changed);

    portal.change(QStringLiteral("contrast"), 1);
    ASSERT_TRUE(changed.wait());
    EXPECT_TRUE(display.options().increaseContrast);

    portal.change(QStringLiteral("color-scheme"), 1);
    portal.change(QStringLiteral("reduced-motion"), 1);
    ASSERT_TRUE(changed.wait());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(display.options().reduceMotion);

    // Signals arrive in order: once a later change is seen, the one that
    // changed nothing has been handled, and told nobody.
    portal.change(QStringLiteral("contrast"), 0);
    ASSERT_TRUE(testing::waitForEvent([&] { return !display.options().increaseContrast; }));
    EXPECT_EQ(changed.count(), 3);
}

} // namespace
} // namespace vrell

#include "DisplayPortalTest.moc"
