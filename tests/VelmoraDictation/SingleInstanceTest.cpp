#include "App/InstanceActivation.h"
#include "App/PlaceholderOrigins.h"
#include "App/SingleInstanceLock.h"
#include "FileModes.h"
#include "PrivateFiles.h"
#include "StateDirectoryTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace vrell;

namespace {

const QByteArray activationLog = "Another start asked this instance to come forward";

class SingleInstanceTest : public vrell::testing::StateDirectoryTest {
protected:
    QString lockPath() const { return stateDirectory() + QStringLiteral("/gui.lock"); }
    QString socketPath() const { return stateDirectory() + QStringLiteral("/gui.sock"); }

    // The menu-bar application, on Qt's offscreen platform.
    void startApplication(QProcess &process)
    {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QStringLiteral(VRELL_EXECUTABLE), {});
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    static void stop(QProcess &process)
    {
        process.kill();
        process.waitForFinished(10000);
    }
};

} // namespace

TEST_F(SingleInstanceTest, ASecondStartExitsQuietlyAndBringsTheFirstForward)
{
    QProcess first;
    startApplication(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socketPath()); }, 20000))
        << first.readAllStandardError().constData();
    EXPECT_EQ(vrell::testing::fileMode(lockPath()), 0600);
    EXPECT_EQ(vrell::testing::fileMode(stateDirectory()), 0700);

    QProcess second;
    second.start(QStringLiteral(VRELL_EXECUTABLE), {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardOutput(), "");
    EXPECT_EQ(second.readAllStandardError(), "");

    QByteArray firstErrors;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            firstErrors += first.readAllStandardError();
            return firstErrors.contains(activationLog);
        },
        20000))
        << firstErrors.constData();
    EXPECT_EQ(first.state(), QProcess::Running);
    stop(first);
}

TEST_F(SingleInstanceTest, AStartWithPlaceholderOriginsSaysWhichSettingsToSet)
{
    const QString warning = PlaceholderOrigins::warning(PlaceholderOrigins::ofThisBuild());
    if (warning.isEmpty())
        GTEST_SKIP() << "this build sets real origins";
    QProcess application;
    startApplication(application);
    // The line comes before the application listens for later starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socketPath()); }, 20000));
    const QByteArray errors = application.readAllStandardError();
    EXPECT_TRUE(errors.contains(warning.toUtf8() + '\n')) << errors.constData();
    stop(application);
}

TEST_F(SingleInstanceTest, TheCommandLineModeRunsBesideTheApplication)
{
    QProcess application;
    startApplication(application);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socketPath()); }, 20000));

    QProcess command;
    command.start(QStringLiteral(VRELL_EXECUTABLE), {"--version"});
    ASSERT_TRUE(command.waitForFinished(20000));
    EXPECT_EQ(command.exitCode(), 0);
    EXPECT_FALSE(command.readAllStandardOutput().isEmpty());
    stop(application);
}

TEST_F(SingleInstanceTest, FailuresOtherThanAHeldLockAreReported)
{
    const struct {
        const char *name;
        std::function<void()> prepare;
    } cases[] = {
        {"a file where the state directory belongs",
         [this] { PrivateFiles::writeAtomically(stateDirectory(), "not a folder"); }},
        {"a symbolic link as the lock file",
         [this] {
             PrivateFiles::ensureDirectory(stateDirectory());
             QFile::link(temporaryPath("elsewhere.lock"), lockPath());
         }},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QDir(stateDirectory()).removeRecursively();
        QFile::remove(stateDirectory());
        testCase.prepare();
        QProcess process;
        process.start(QStringLiteral(VRELL_EXECUTABLE), {});
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_TRUE(process.readAllStandardError().contains("gui.lock"));
        EXPECT_FALSE(QFileInfo::exists(temporaryPath("elsewhere.lock")));
    }
}

TEST_F(SingleInstanceTest, OnlyOneHolderAtATimeAndTheLockEndsWithItsHolder)
{
    PrivateFiles::ensureDirectory(stateDirectory());
    {
        SingleInstanceLock first(lockPath());
        ASSERT_EQ(first.tryAcquire(), SingleInstanceLock::Outcome::Acquired);
        SingleInstanceLock second(lockPath());
        EXPECT_EQ(second.tryAcquire(), SingleInstanceLock::Outcome::HeldElsewhere);
    }
    SingleInstanceLock later(lockPath());
    EXPECT_EQ(later.tryAcquire(), SingleInstanceLock::Outcome::Acquired);
}

TEST_F(SingleInstanceTest, AChildProcessDoesNotHoldTheLock)
{
    PrivateFiles::ensureDirectory(stateDirectory());
    QProcess child;
    {
        SingleInstanceLock lock(lockPath());
        ASSERT_EQ(lock.tryAcquire(), SingleInstanceLock::Outcome::Acquired);
        child.start(QStringLiteral("sleep"), {"30"});
        ASSERT_TRUE(child.waitForStarted(10000));
    }
    SingleInstanceLock next(lockPath());
    EXPECT_EQ(next.tryAcquire(), SingleInstanceLock::Outcome::Acquired);
    child.kill();
    child.waitForFinished(10000);
}

TEST_F(SingleInstanceTest, TheActivationSocketHearsOnlyTheFixedMessage)
{
    PrivateFiles::ensureDirectory(stateDirectory());
    // A socket left behind by an instance that died is replaced.
    PrivateFiles::writeAtomically(socketPath(), "stale");
    InstanceActivation activation;
    ASSERT_TRUE(activation.listen(socketPath()));
    EXPECT_EQ(vrell::testing::fileMode(socketPath()) & 077, 0);
    QSignalSpy requests(&activation, &InstanceActivation::activationRequested);

    const auto send = [&](const QByteArray &bytes) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(bytes);
        socket.flush();
        // The instance closes its side once it has read a message, or when
        // its patience with an unfinished one runs out.
        EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    };
    send("open /etc/passwd\n");
    send("act");
    EXPECT_EQ(requests.count(), 0);
    send(InstanceActivation::message);
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests.count() == 1; }));
}
