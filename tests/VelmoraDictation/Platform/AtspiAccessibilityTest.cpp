// The accessibility bus found on a private session bus whose bus launcher,
// started by the first question for the bus, takes a second to come up.
#include "Platform/Linux/AtspiAccessibility.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vrell {
namespace {

TEST(AtspiAccessibility, TheFirstLookupWaitsForTheBusLauncherToStart)
{
    ASSERT_TRUE(qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS"));
    // The launcher keeps its bus in the runtime folder: one of this test's own.
    QTemporaryDir runtime;
    using Environment = QMap<QString, QString>;
    qDBusRegisterMetaType<Environment>();
    QDBusMessage update = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
    update << QVariant::fromValue(Environment{{QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()}});
    ASSERT_EQ(QDBusConnection::sessionBus().call(update).type(), QDBusMessage::ReplyMessage);

    const AtspiAccessibility accessibility;
    EXPECT_TRUE(accessibility.connect());
}

} // namespace
} // namespace vrell
