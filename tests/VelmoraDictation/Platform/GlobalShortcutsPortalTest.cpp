// The global-shortcuts portal as the desktop answers it, in a headless KWin
// session with its portals (run-in-headless-kwin): requests made before the
// one under way is answered, and the sessions they leave open.
#include "Platform/Linux/GlobalShortcutsPortal.h"
#include "Keys/KeyVocabulary.h"
#include "Platform/Linux/PortalRequest.h"
#include "Platform/Linux/RemoteDesktopPortal.h"
#include "Platform/Linux/WaylandKeyEventSource.h"
#include "WaitForEvent.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

constexpr quint64 control = ModifierFlag::Control;
constexpr quint64 option = ModifierFlag::Option;
// E, as a macOS key code.
constexpr quint16 keyE = 14;

// The portal sessions this connection has open, by token: the children of
// its folder of session objects.
QStringList openSessions(const QDBusConnection &bus)
{
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
        QString::fromLatin1(PortalRequest::service),
        QStringLiteral("/org/freedesktop/portal/desktop/session/") + sender,
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect")));
    QStringList tokens;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return tokens;
    const QString xml = reply.arguments().first().toString();
    const QString opening = QStringLiteral("<node name=\"");
    for (qsizetype at = xml.indexOf(opening); at >= 0; at = xml.indexOf(opening, at + 1)) {
        const qsizetype start = at + opening.size();
        tokens.append(xml.mid(start, xml.indexOf(QLatin1Char('"'), start) - start));
    }
    return tokens;
}

QList<PortalShortcut> dictationKey(quint16 keyCode)
{
    return PortalShortcutKeys::shortcuts({KeyChord{keyCode, control | option}, std::nullopt, false},
                                         &WaylandKeyEventSource::keysymName);
}

class GlobalShortcutsPortalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) << "run in run-in-headless-kwin";
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
};

TEST_F(GlobalShortcutsPortalTest, EndingWhileABindingIsUnderWayLeavesNoSessionOpen)
{
    GlobalShortcutsPortal cancelKey(bus, QString::fromLatin1(GlobalShortcutsPortal::cancelKeyToken));
    QSignalSpy bound(&cancelKey, &PortalShortcutSession::bound);
    cancelKey.bind(
        PortalShortcutKeys::shortcuts({std::nullopt, std::nullopt, true}, &WaylandKeyEventSource::keysymName));
    // As when listening stops before the desktop has answered.
    cancelKey.close();
    ASSERT_TRUE(waitForEvent([&] { return bound.count() > 0; }));
    EXPECT_TRUE(cancelKey.boundShortcuts().isEmpty());
    // Escape would otherwise stay taken from every other application.
    EXPECT_FALSE(openSessions(bus).contains(QString::fromLatin1(GlobalShortcutsPortal::cancelKeyToken)))
        << openSessions(bus).join(QLatin1Char(' ')).toStdString();
}

TEST_F(GlobalShortcutsPortalTest, BindingsAskedForBeforeAnAnswerEndInTheNewestAlone)
{
    RemoteDesktopPortal keyboard(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("keyboard")));
    keyboard.start();
    GlobalShortcutsPortal keys(bus, QString::fromLatin1(GlobalShortcutsPortal::dictationKeysToken));
    QSignalSpy bound(&keys, &PortalShortcutSession::bound);
    QSignalSpy activated(&keys, &PortalShortcutSession::activated);
    keys.bind(dictationKey(KeyCode::D));
    keys.bind(dictationKey(KeyCode::M));
    const QList<PortalShortcut> newest = dictationKey(keyE);
    keys.bind(newest);
    ASSERT_TRUE(waitForEvent([&] { return bound.count() > 0; }));
    ASSERT_TRUE(bound.first().first().toBool());
    EXPECT_EQ(bound.count(), 1);
    EXPECT_EQ(keys.boundShortcuts(), newest);
    EXPECT_EQ(openSessions(bus), QStringList{QString::fromLatin1(GlobalShortcutsPortal::dictationKeysToken)});

    ASSERT_TRUE(waitForEvent([&] { return keyboard.state() != RemoteDesktopPortal::State::Starting; }));
    ASSERT_EQ(keyboard.state(), RemoteDesktopPortal::State::Started);
    // Control, Alt and E (evdev codes), pressed and let go.
    for (int key : {29, 56, 18})
        keyboard.notifyKey(key, true);
    for (int key : {18, 56, 29})
        keyboard.notifyKey(key, false);
    ASSERT_TRUE(waitForEvent([&] { return activated.count() > 0; }));
    EXPECT_EQ(activated.first().first().toString(), newest.first().id);
}

} // namespace
} // namespace vrell::testing
