#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vrell;

namespace {

mode_t modeOf(const QString &path)
{
    struct stat status { };
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

class PrivateFilesTest : public ::testing::Test {
protected:
    QString path(const QString &name) const { return m_root.filePath(name); }
    QStringList entries() const
    {
        return QDir(m_root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    }

    QTemporaryDir m_root;
};

} // namespace

TEST_F(PrivateFilesTest, AtomicWriteReplacesContentWithAPrivateFileAndLeavesNoTemporary)
{
    const QString file = path(QStringLiteral("history.json"));
    PrivateFiles::writeAtomically(file, "first");
    ::chmod(QFile::encodeName(file).constData(), 0644);
    PrivateFiles::writeAtomically(file, "second");
    EXPECT_EQ(PrivateFiles::read(file), QByteArray("second"));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("history.json")});
}

TEST_F(PrivateFilesTest, FailedWriteKeepsTheOldFile)
{
    const QString file = path(QStringLiteral("settings.json"));
    PrivateFiles::writeAtomically(file, "kept");
    ASSERT_TRUE(QDir(m_root.path()).mkdir(QStringLiteral("occupied")));
    EXPECT_THROW(PrivateFiles::writeAtomically(path(QStringLiteral("occupied")), "lost"), FileError);
    EXPECT_THROW(PrivateFiles::writeAtomically(path(QStringLiteral("missing/file.json")), "lost"), FileError);
    EXPECT_EQ(PrivateFiles::read(file), QByteArray("kept"));
    EXPECT_EQ(entries().size(), 2) << entries().join(QLatin1Char(' ')).toStdString();
}

TEST_F(PrivateFilesTest, ReadTellsMissingFromFailures)
{
    EXPECT_EQ(PrivateFiles::read(path(QStringLiteral("absent"))), std::nullopt);

    const QString target = path(QStringLiteral("target"));
    PrivateFiles::writeAtomically(target, "secret");
    const QString link = path(QStringLiteral("link"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    const QString directory = path(QStringLiteral("directory"));
    ASSERT_TRUE(QDir().mkdir(directory));
    const QString foreign = path(QStringLiteral("foreign"));
    PrivateFiles::writeAtomically(foreign, "theirs");
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    const QString large = path(QStringLiteral("large"));
    PrivateFiles::writeAtomically(large, QByteArray(100, 'x'));

    for (const auto &[refused, limit] :
         {std::pair{link, PrivateFiles::defaultReadLimit}, std::pair{directory, PrivateFiles::defaultReadLimit},
          std::pair{foreign, PrivateFiles::defaultReadLimit}, std::pair{large, qint64(99)}}) {
        try {
            PrivateFiles::read(refused, limit);
            ADD_FAILURE() << refused.toStdString() << " was read";
        } catch (const FileError &error) {
            EXPECT_FALSE(error.isMissingFile()) << refused.toStdString();
        }
    }
    EXPECT_EQ(PrivateFiles::read(large, 100)->size(), 100);
}

TEST_F(PrivateFilesTest, EnsureDirectoryMakesPrivateFoldersAndRefusesImpostors)
{
    const QString nested = path(QStringLiteral("state/Accounts/abc"));
    PrivateFiles::ensureDirectory(nested);
    EXPECT_EQ(modeOf(path(QStringLiteral("state"))), 0700u);
    EXPECT_EQ(modeOf(nested), 0700u);

    ::chmod(QFile::encodeName(nested).constData(), 0755);
    PrivateFiles::ensureDirectory(nested);
    EXPECT_EQ(modeOf(nested), 0700u) << "an existing folder is made private again";

    const QString link = path(QStringLiteral("linked"));
    ASSERT_EQ(::symlink(QFile::encodeName(nested).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_THROW(PrivateFiles::ensureDirectory(link), FileError);

    const QString file = path(QStringLiteral("plain"));
    PrivateFiles::writeAtomically(file, "x");
    EXPECT_THROW(PrivateFiles::ensureDirectory(file), FileError);
}

TEST_F(PrivateFilesTest, BackupKeepsTheUnreadableBytesBesideTheFile)
{
    const QString file = path(QStringLiteral("history.json"));
    const QString backup = PrivateFiles::preserveAsBackup(file, "{not json");
    EXPECT_TRUE(backup.startsWith(file + QLatin1Char('.')));
    EXPECT_TRUE(backup.endsWith(QStringLiteral(".bak")));
    const QString uuid = backup.mid(file.size() + 1, 36);
    EXPECT_EQ(uuid, uuid.toUpper());
    EXPECT_EQ(PrivateFiles::read(backup), QByteArray("{not json"));
    EXPECT_EQ(modeOf(backup), 0600u);

    PrivateFiles::remove(backup);
    PrivateFiles::remove(backup);
    EXPECT_EQ(PrivateFiles::read(backup), std::nullopt);
}
