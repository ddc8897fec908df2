/*
 * Tests how the application notices that its executable was replaced and starts the new copy once
 * the old process is gone. Small shell scripts play the executables, and files in a temporary
 * folder record what ran and when. The last test checks the helper's command line without running
 * it.
 */
#include "App/Relaunch.h"
#include "WaitForEvent.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace vrell {
namespace {

// EXPECT is used because the ASSERT macros work only in functions returning void. The execute
// permission is needed for the script to be started directly.
QString writeExecutable(const QString &path, const QByteArray &body)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(body);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

TEST(Relaunch, AReplacedExecutableHasANewFileID)
{
    QTemporaryDir folder;
    const QString path = writeExecutable(folder.filePath(QStringLiteral("app")), "#!/bin/sh\n");
    const auto launched = Relaunch::executableFileID(path);
    ASSERT_TRUE(launched);
    EXPECT_EQ(Relaunch::executableFileID(path), launched);

    // An installer writes the new copy beside the old one and renames it over.
    const QString replacement = writeExecutable(folder.filePath(QStringLiteral("app.new")), "#!/bin/sh\nexit 0\n");
    // The old file is moved aside first because QDir::rename fails when the target exists. It also
    // stays on disk, so old and new exist together and cannot share one identity in the file
    // system.
    ASSERT_TRUE(QDir().rename(path, path + QStringLiteral(".old")));
    ASSERT_TRUE(QDir().rename(replacement, path));
    EXPECT_NE(Relaunch::executableFileID(path), launched);
    EXPECT_FALSE(Relaunch::executableFileID(folder.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(Relaunch::executableFileID(QString()));
}

TEST(Relaunch, StartsTheNewCopyOnlyAfterTheOldProcessExited)
{
    QTemporaryDir folder;
    const QString marker = folder.filePath(QStringLiteral("started"));
    const QString oldMarker = folder.filePath(QStringLiteral("old-exited"));
    // A path a shell would misread if it were pasted into the command.
    const QString executable = writeExecutable(folder.filePath(QStringLiteral("new copy $(touch pwned); `id`")),
                                               "#!/bin/sh\n[ -e '" + oldMarker.toUtf8() + "' ] && echo after > '"
                                                   + marker.toUtf8() + "' || echo before > '" + marker.toUtf8()
                                                   + "'\n");

    // Plays the old process: it lives for 0.6 seconds and creates its marker as its last act. The
    // new script writes `after` if it finds that marker and `before` if it does not, so the result
    // shows the order. The marker path is passed as `$0`, outside the command text.
    QProcess old;
    old.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.6; touch \"$0\""), oldMarker});
    ASSERT_TRUE(old.waitForStarted(testing::scaledMilliseconds(30'000)));
    // The process ID is known only once the process has started, hence the wait above.
    ASSERT_TRUE(Relaunch::start(static_cast<pid_t>(old.processId()), executable));
    EXPECT_TRUE(old.waitForFinished(testing::scaledMilliseconds(5000)));

    ASSERT_TRUE(vrell::testing::waitWithin([&] { return QFile::exists(marker); }, 10000));
    QFile result(marker);
    // The shell creates the file when it opens the redirection, before echo writes to it, so
    // existence alone could mean an empty file.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return result.size() > 0; }, 10000));
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll().trimmed(), QByteArray("after"));
    // Had a shell expanded the path, `touch pwned` would have left a file in its working
    // directory, so both likely folders are checked.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("pwned"))));
}

TEST(Relaunch, TheHelperPassesThePathAsAnArgument)
{
    const QStringList command = Relaunch::helperCommand(4242, QStringLiteral("/opt/a \"b\"/app"));
    ASSERT_EQ(command.size(), 6);
    EXPECT_EQ(command.at(0), QStringLiteral("/bin/sh"));
    EXPECT_EQ(command.at(1), QStringLiteral("-c"));
    // The script text is free of the path. What follows it becomes `$0`, `$1` and `$2`: a name,
    // the process ID 4242 and the path, whose quotes and space arrive unchanged.
    EXPECT_FALSE(command.at(2).contains(QStringLiteral("/opt")));
    EXPECT_EQ(command.at(3), QStringLiteral("velmora-relaunch"));
    EXPECT_EQ(command.at(4), QStringLiteral("4242"));
    EXPECT_EQ(command.at(5), QStringLiteral("/opt/a \"b\"/app"));
}

} // namespace
} // namespace vrell
