// The application binary on a private X11 display with a minimal tray:
// it starts over a temporary state directory and defaults suite, shows its
// window and tray icon, comes forward for a second start and quits in
// order on SIGTERM.
#include "BuildSettings.h"
#include "FileModes.h"
#include "StateDirectoryTest.h"
#include "XembedTrayHost.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

bool waitFor(const std::function<bool()> &condition, int milliseconds = 20000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

// The ids of the visible windows titled exactly "Velmora Vrell".
QStringList visibleWorkspaceWindows()
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                  QStringLiteral("^Velmora Vrell$")});
    search.waitForFinished(5000);
    return QString::fromUtf8(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class AppDelegateProcess : public StateDirectoryTest {
protected:
    void SetUp() override
    {
        StateDirectoryTest::SetUp();
        ASSERT_FALSE(qgetenv("DISPLAY").isEmpty()) << "runs on a private X11 display";
    }

    void start(QProcess &process)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vrell.*.info=true"));
        // No session bus: the keychain and the desktop's D-Bus services are
        // absent. An address that leads nowhere, rather than none, so that
        // D-Bus clients do not launch a bus of their own on the X display.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=/nonexistent/vrell-no-bus"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VRELL_EXECUTABLE), {});
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    QString statusFile() const { return stateDirectory() + QStringLiteral("/runtime-status.json"); }
};

TEST_F(AppDelegateProcess, ShowsItsWindowAndTrayComesForwardAndQuitsInOrder)
{
    XembedTrayHost tray;
    ASSERT_TRUE(tray.isRunning());

    QProcess application;
    start(application);
    QByteArray log;
    const auto readLog = [&] { log += application.readAllStandardError(); };

    ASSERT_TRUE(waitFor([&] { return !tray.dockRequests().isEmpty(); })) << (readLog(), log.constData());
    // First start: the workspace window opens (the sign-in page).
    ASSERT_TRUE(waitFor([&] { return visibleWorkspaceWindows().size() == 1; })) << (readLog(), log.constData());
    // The window carries the brand mark and the class the launcher entry names.
    QProcess properties;
    properties.start(QStringLiteral("xprop"),
                     {QStringLiteral("-id"), visibleWorkspaceWindows().constFirst(), QStringLiteral("WM_CLASS"),
                      QStringLiteral("_NET_WM_ICON")});
    ASSERT_TRUE(properties.waitForFinished(5000));
    const QByteArray windowProperties = properties.readAllStandardOutput();
    EXPECT_TRUE(windowProperties.contains(QByteArray("\"") + BuildSettings::executableName + "\"\n"))
        << windowProperties.constData();
    EXPECT_TRUE(windowProperties.contains("_NET_WM_ICON(CARDINAL) = ")) << windowProperties.left(300).constData();

    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] {
        readLog();
        return log.contains("Bringing the workspace window forward");
    })) << log.constData();
    EXPECT_EQ(visibleWorkspaceWindows().size(), 1);
    EXPECT_EQ(application.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(application.processId()), SIGTERM);
    ASSERT_TRUE(application.waitForFinished(20000));
    EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(application.exitCode(), 0);

    ASSERT_TRUE(QFile::exists(statusFile()));
    EXPECT_EQ(fileMode(statusFile()), 0600);
    QFile status(statusFile());
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const QJsonObject shell =
        QJsonDocument::fromJson(status.readAll()).object().value(QStringLiteral("shell")).toObject();
    EXPECT_FALSE(shell.isEmpty());
}

} // namespace
} // namespace vrell::testing
