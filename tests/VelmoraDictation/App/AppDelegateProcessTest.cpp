// The application binary on a private X11 display with a minimal tray:
// it starts over a temporary state directory and defaults suite, shows its
// window and tray icon, comes forward for a second start and quits in
// order on SIGTERM and on a hang-up, also right after it starts; without a
// session bus it leaves no daemons behind.
#include "BuildSettings.h"
#include "FileModes.h"
#include "StateDirectoryTest.h"
#include "WaitForEvent.h"
#include "XembedTrayHost.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

namespace vrell::testing {
namespace {

// The ids of the visible windows titled exactly "Velmora Vrell".
QStringList visibleWorkspaceWindows()
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                  QStringLiteral("^Velmora Vrell$")});
    search.waitForFinished(scaledMilliseconds(5000));
    return QString::fromUtf8(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Whether the kernel reports a handler of `signal` installed in `pid`.
bool catchesSignal(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

// The processes (other than this one) whose environment holds `marker`.
QList<qint64> processesMarkedWith(const QByteArray &marker)
{
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        if (!isNumber || pid == QCoreApplication::applicationPid())
            continue;
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains(marker))
            found.append(pid);
    }
    return found;
}

class AppDelegateProcess : public StateDirectoryTest {
protected:
    void SetUp() override
    {
        StateDirectoryTest::SetUp();
        ASSERT_FALSE(qgetenv("DISPLAY").isEmpty()) << "runs on a private X11 display";
    }

    static QProcessEnvironment environment()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vrell.*.info=true"));
        // No session bus: the keychain and the desktop's D-Bus services are
        // absent. An address that leads nowhere, rather than none, so that
        // D-Bus clients do not launch a bus of their own on the X display.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=/nonexistent/vrell-no-bus"));
        return environment;
    }

    void start(QProcess &process, const QProcessEnvironment &environment = AppDelegateProcess::environment())
    {
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VRELL_EXECUTABLE), {});
        ASSERT_TRUE(process.waitForStarted(scaledMilliseconds(10000)));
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

    ASSERT_TRUE(vrell::testing::waitWithin([&] { return !tray.dockRequests().isEmpty(); }, 20000))
        << (readLog(), log.constData());
    // First start: the workspace window opens (the sign-in page).
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return visibleWorkspaceWindows().size() == 1; }, 20000))
        << (readLog(), log.constData());
    // The window carries the brand mark and the class the launcher entry names.
    QProcess properties;
    properties.start(QStringLiteral("xprop"),
                     {QStringLiteral("-id"), visibleWorkspaceWindows().constFirst(), QStringLiteral("WM_CLASS"),
                      QStringLiteral("_NET_WM_ICON")});
    ASSERT_TRUE(properties.waitForFinished(scaledMilliseconds(5000)));
    const QByteArray windowProperties = properties.readAllStandardOutput();
    EXPECT_TRUE(windowProperties.contains(QByteArray("\"") + BuildSettings::executableName + "\"\n"))
        << windowProperties.constData();
    EXPECT_TRUE(windowProperties.contains("_NET_WM_ICON(CARDINAL) = ")) << windowProperties.left(300).constData();

    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(scaledMilliseconds(20000)));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(vrell::testing::waitWithin(
        [&] {
            readLog();
            return log.contains("Bringing the workspace window forward");
        },
        20000))
        << log.constData();
    EXPECT_EQ(visibleWorkspaceWindows().size(), 1);
    EXPECT_EQ(application.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(application.processId()), SIGTERM);
    ASSERT_TRUE(application.waitForFinished(scaledMilliseconds(20000)));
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

TEST_F(AppDelegateProcess, QuitsInOrderOnATerminationOrAHangUpRightAfterStart)
{
    // A hang-up comes from a closed terminal, to the whole foreground
    // process group.
    const struct {
        int signal;
        bool toGroup;
    } cases[] = {{SIGTERM, false}, {SIGHUP, true}};
    for (const auto &stop : cases) {
        SCOPED_TRACE(::strsignal(stop.signal));
        QProcess application;
        application.setChildProcessModifier([] { ::setpgid(0, 0); });
        start(application);
        // As soon as the process can take the signal at all; before that the
        // system ends it.
        ASSERT_TRUE(
            vrell::testing::waitWithin([&] { return catchesSignal(application.processId(), stop.signal); }, 10000));
        const auto pid = static_cast<pid_t>(application.processId());
        ::kill(stop.toGroup ? -pid : pid, stop.signal);
        ASSERT_TRUE(application.waitForFinished(scaledMilliseconds(20000)))
            << application.readAllStandardError().constData();
        EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(application.exitCode(), 0);
    }
}

TEST_F(AppDelegateProcess, WithoutASessionBusLeavesNoDaemonsBehind)
{
    // As on a display reached over ssh -X: no bus address, no bus socket.
    QTemporaryDir home;
    QTemporaryDir runtime;
    const QByteArray marker = "VRELL_PROCESS_TEST_MARKER=" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    QProcessEnvironment environment = AppDelegateProcess::environment();
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    const QList<QByteArray> pair = marker.split('=');
    environment.insert(QString::fromUtf8(pair.at(0)), QString::fromUtf8(pair.at(1)));

    QProcess application;
    start(application, environment);
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return visibleWorkspaceWindows().size() == 1; }, 20000))
        << application.readAllStandardError().constData();
    ::kill(static_cast<pid_t>(application.processId()), SIGTERM);
    EXPECT_TRUE(application.waitForFinished(scaledMilliseconds(20000)));
    application.kill();
    application.waitForFinished(scaledMilliseconds(5000));

    // Whatever outlived it is ended here, so that no test leaves it behind.
    const QList<qint64> leftBehind = processesMarkedWith(marker);
    for (const qint64 pid : leftBehind)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    EXPECT_TRUE(leftBehind.isEmpty()) << leftBehind.size() << " processes outlived the application";
}

} // namespace
} // namespace vrell::testing
