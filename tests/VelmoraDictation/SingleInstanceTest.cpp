/*
 * Starts the built application as real child processes and checks what a second start, a
 * command-line run and a blocked state directory each lead to. Tests that need a running
 * application wait for gui.sock to appear, the sign that it has come up, and only then start
 * another process or read its output. The last three tests leave the application out and use the
 * lock and the activation socket directly, after making the state directory themselves. Both files
 * lie in the fixture's state directory, so a test's processes and its own checks meet there.
 */
#include "App/InstanceActivation.h"
#include "App/PlaceholderOrigins.h"
#include "App/SingleInstanceLock.h"
#include "FileModes.h"
#include "PrivateFiles.h"
#include "StateDirectoryTest.h"
#include "WaitForEvent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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
        // Keeps standard error apart from standard output; merged channels would leave
        // readAllStandardError() with nothing to return.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QStringLiteral(VRELL_EXECUTABLE), {});
        // A failed ASSERT leaves only this helper, so the calling test goes on to its wait for the
        // socket and fails there.
        ASSERT_TRUE(process.waitForStarted(vrell::testing::scaledMilliseconds(10000)));
    }

    static void stop(QProcess &process)
    {
        // On Linux this is SIGKILL, which gives the application no chance to tidy up; the wait
        // then reaps the process.
        process.kill();
        process.waitForFinished(vrell::testing::scaledMilliseconds(10000));
    }
};

} // namespace

TEST_F(SingleInstanceTest, ASecondStartExitsQuietlyAndBringsTheFirstForward)
{
    QProcess first;
    startApplication(first);
    // The second start must not come before the first one listens, or its request would reach
    // nobody.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return QFileInfo::exists(socketPath()); }, 20000))
        << first.readAllStandardError().constData();
    // Only the owner may read or write the lock file, and only the owner may enter the directory.
    EXPECT_EQ(vrell::testing::fileMode(lockPath()), 0600);
    EXPECT_EQ(vrell::testing::fileMode(stateDirectory()), 0700);

    QProcess second;
    second.start(QStringLiteral(VRELL_EXECUTABLE), {});
    ASSERT_TRUE(second.waitForFinished(vrell::testing::scaledMilliseconds(20000)));
    // Checked apart from the exit code, which means nothing after a crash.
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardOutput(), "");
    EXPECT_EQ(second.readAllStandardError(), "");

    QByteArray firstErrors;
    // Each read drains what has arrived, so the pieces are added up: a line split over two reads
    // would otherwise never match.
    EXPECT_TRUE(vrell::testing::waitWithin(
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
    // Worked out in the test from the same call that describes this build; an empty warning means
    // there is no line to look for.
    const QString warning = PlaceholderOrigins::warning(PlaceholderOrigins::ofThisBuild());
    if (warning.isEmpty())
        GTEST_SKIP() << "this build sets real origins";
    QProcess application;
    startApplication(application);
    // The line comes before the application listens for later starts.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return QFileInfo::exists(socketPath()); }, 20000));
    const QByteArray errors = application.readAllStandardError();
    EXPECT_TRUE(errors.contains(warning.toUtf8() + '\n')) << errors.constData();
    stop(application);
}

TEST_F(SingleInstanceTest, TheCommandLineModeRunsBesideTheApplication)
{
    QProcess application;
    startApplication(application);
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return QFileInfo::exists(socketPath()); }, 20000));

    QProcess command;
    // A second plain start prints nothing, so output together with exit code 0 shows that this run
    // was not turned away as one.
    command.start(QStringLiteral(VRELL_EXECUTABLE), {"--version"});
    ASSERT_TRUE(command.waitForFinished(vrell::testing::scaledMilliseconds(20000)));
    EXPECT_EQ(command.exitCode(), 0);
    EXPECT_FALSE(command.readAllStandardOutput().isEmpty());
    stop(application);
}

TEST_F(SingleInstanceTest, FailuresOtherThanAHeldLockAreReported)
{
    const QString elsewhere = temporaryPath("elsewhere");
    // Each case puts one obstacle in place with prepare; reason is a piece of the text that
    // standard error must then contain.
    const struct {
        const char *name;
        std::function<void()> prepare;
        QByteArray reason;
    } cases[] = {
        {"a file where the state directory belongs",
         [this] { PrivateFiles::writeAtomically(stateDirectory(), "not a folder"); }, "is not a directory"},
        {"a symbolic link as the lock file",
         [this] {
             // The link's target does not exist, so a start that followed the link while creating
             // the lock file would show up as a new elsewhere.lock.
             PrivateFiles::ensureDirectory(stateDirectory(), stateDirectory());
             QFile::link(temporaryPath("elsewhere.lock"), lockPath());
         },
         "gui.lock"},
        {"a symbolic link as the state directory", [&] { ASSERT_TRUE(QFile::link(elsewhere, stateDirectory())); },
         "is a symbolic link"},
        {"a state directory of another user",
         [this] {
             // Handing a folder to user 65534 needs the privilege to change owners.
             QDir().mkpath(stateDirectory());
             ASSERT_EQ(::chown(QFile::encodeName(stateDirectory()).constData(), 65534, 65534), 0);
         },
         "is owned by another user"},
        {"a state directory shared with every user",
         [this] {
             // 01777 lets every user write but, by the sticky bit, not delete each other's files,
             // as /tmp does; that is still refused.
             QDir().mkpath(stateDirectory());
             ASSERT_EQ(::chmod(QFile::encodeName(stateDirectory()).constData(), 01777), 0);
         },
         "is a folder shared with other users"},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QDir(stateDirectory()).removeRecursively();
        // Takes away what removing a folder does not: a plain file or a symbolic link that the
        // previous case left under this name.
        QFile::remove(stateDirectory());
        QDir(elsewhere).removeRecursively();
        QDir().mkpath(elsewhere);
        // A file of that name in a folder that is not ours is never deleted.
        PrivateFiles::writeAtomically(elsewhere + "/gui.sock", "not a socket");
        testCase.prepare();
        // Read after prepare, so the later comparison is with the mode the case set up.
        const QFile::Permissions preparedMode = QFileInfo(stateDirectory()).permissions();
        QProcess process;
        process.start(QStringLiteral(VRELL_EXECUTABLE), {});
        // An application that gets past the obstacle keeps running, so the time-out is what
        // reveals it; the loop then goes on to the remaining cases.
        if (!process.waitForFinished(vrell::testing::scaledMilliseconds(20000))) {
            stop(process);
            ADD_FAILURE() << "the application started";
            continue;
        }
        EXPECT_EQ(process.exitCode(), 1);
        const QByteArray errors = process.readAllStandardError();
        EXPECT_TRUE(errors.contains(testCase.reason)) << errors.constData();
        // "Success" is the system's text for error number 0, which would mean the message was
        // built without the real cause.
        EXPECT_FALSE(errors.trimmed().endsWith("Success")) << errors.constData();
        EXPECT_FALSE(QFileInfo::exists(temporaryPath("elsewhere.lock")));
        EXPECT_FALSE(QFileInfo::exists(elsewhere + "/gui.lock"));
        EXPECT_TRUE(QFileInfo(elsewhere + "/gui.sock").isFile());
        EXPECT_EQ(QFileInfo(stateDirectory()).permissions(), preparedMode) << "the state directory is left as it was";
        // In the lock file's own case the directory is acceptable and the start stops at gui.lock,
        // so this check is for the other cases.
        if (testCase.reason != "gui.lock") {
            EXPECT_FALSE(QFileInfo::exists(lockPath())) << "nothing is made in a refused state directory";
        }
    }
}

TEST_F(SingleInstanceTest, OnlyOneHolderAtATimeAndTheLockEndsWithItsHolder)
{
    PrivateFiles::ensureDirectory(stateDirectory(), stateDirectory());
    {
        // Both objects are in one process and still exclude each other, which a per-process fcntl
        // record lock would not achieve.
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
    PrivateFiles::ensureDirectory(stateDirectory(), stateDirectory());
    QProcess child;
    {
        SingleInstanceLock lock(lockPath());
        ASSERT_EQ(lock.tryAcquire(), SingleInstanceLock::Outcome::Acquired);
        // Started while the lock is held: if the child inherited the descriptor, it would keep the
        // lock for up to 30 seconds after the holder is gone.
        child.start(QStringLiteral("sleep"), {"30"});
        // A close-on-exec descriptor is closed only once the child has replaced its program, so
        // the lock must not be released before that.
        ASSERT_TRUE(child.waitForStarted(vrell::testing::scaledMilliseconds(10000)));
    }
    // The child is still sleeping here; ending it earlier would make the check pass whatever it
    // had inherited.
    SingleInstanceLock next(lockPath());
    EXPECT_EQ(next.tryAcquire(), SingleInstanceLock::Outcome::Acquired);
    child.kill();
    child.waitForFinished(vrell::testing::scaledMilliseconds(10000));
}

TEST_F(SingleInstanceTest, TheActivationSocketHearsOnlyTheFixedMessage)
{
    PrivateFiles::ensureDirectory(stateDirectory(), stateDirectory());
    // Any other file of that name is not taken for a leftover socket.
    PrivateFiles::writeAtomically(socketPath(), "not a socket");
    EXPECT_FALSE(InstanceActivation().listen(socketPath()));
    EXPECT_EQ(*PrivateFiles::read(socketPath()), "not a socket");
    PrivateFiles::remove(socketPath());

    // A socket left behind by an instance that died is replaced.
    {
        // Binding creates the socket file and closing the descriptor does not remove it, which is
        // just what a killed instance leaves.
        const int leftover = ::socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un address { };
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socketPath());
        // Strictly less, so that one zero byte of the cleared address remains to end the path.
        ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        ASSERT_EQ(::bind(leftover, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        ::close(leftover);
    }
    InstanceActivation activation;
    ASSERT_TRUE(activation.listen(socketPath()));
    // 077 picks out the bits of group and others: 0600 gives 0, while 0755 would give 055.
    EXPECT_EQ(vrell::testing::fileMode(socketPath()) & 077, 0);
    QSignalSpy requests(&activation, &InstanceActivation::activationRequested);

    // Returns once the other side has closed, so a message has been dealt with before the next one
    // is sent or the requests are counted.
    const auto send = [&](const QByteArray &bytes) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        ASSERT_TRUE(socket.waitForConnected(vrell::testing::scaledMilliseconds(5000)));
        socket.write(bytes);
        socket.flush();
        // The instance closes its side once it has read a message, or when
        // its patience with an unfinished one runs out.
        EXPECT_TRUE(vrell::testing::waitWithin([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    };
    send("open /etc/passwd\n");
    // No newline follows, so this one ends by the time limit for unfinished messages.
    send("act");
    EXPECT_EQ(requests.count(), 0);
    send(InstanceActivation::message);
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return requests.count() == 1; }));
}
