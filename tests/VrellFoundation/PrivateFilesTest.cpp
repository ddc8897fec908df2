/*
 * Checks file storage that keeps files and folders private to their owner, replaces content
 * atomically and refuses links inside its own root. The tests work in a temporary folder, read
 * modes without following links and list the whole folder to catch leftovers. The last two drive
 * AtomicFileWriter step by step: read the target with its identity, append, sync, let another
 * writer act, then commit only over the file that was read. Refused operations throw FileError,
 * while a commit that lost to another writer returns false.
 */
#include "PrivateFiles.h"
#include "AtomicFileWriter.h"
#include "RewriteKeepingTimes.h"
#include "UuidText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace vrell;

namespace {

// lstat looks at a link itself and not at its target. The mask keeps the sticky, setuid and setgid
// bits beside the permissions, so a shared folder reads as 01777.
mode_t modeOf(const QString &path)
{
    struct stat status { };
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

class PrivateFilesTest : public ::testing::Test {
protected:
    QString path(const QString &name) const { return m_root.filePath(name); }
    // Hidden and System make dot files and dangling links show up as well, so a leftover temporary
    // file cannot escape the count.
    QStringList entries() const
    {
        return QDir(m_root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    }

    // Made anew for each test and deleted with its content when the fixture goes.
    QTemporaryDir m_root;
};

} // namespace

TEST_F(PrivateFilesTest, AtomicWriteReplacesContentWithAPrivateFileAndLeavesNoTemporary)
{
    const QString file = path(QStringLiteral("history.json"));
    PrivateFiles::writeAtomically(file, "first");
    ::chmod(QFile::encodeName(file).constData(), 0644);
    // The file was just opened to others with mode 0644; the replacement must be 0600 and not take
    // over the old mode.
    PrivateFiles::writeAtomically(file, "second");
    EXPECT_EQ(PrivateFiles::read(file), QByteArray("second"));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("history.json")});
}

TEST_F(PrivateFilesTest, FailedWriteKeepsTheOldFile)
{
    const QString file = path(QStringLiteral("settings.json"));
    PrivateFiles::writeAtomically(file, "kept");
    // A folder cannot be replaced by a file, so a write to this name fails late, when the new file
    // should take its place. The path below fails earlier, because its folder does not exist.
    ASSERT_TRUE(QDir(m_root.path()).mkdir(QStringLiteral("occupied")));
    EXPECT_THROW(PrivateFiles::writeAtomically(path(QStringLiteral("occupied")), "lost"), FileError);
    EXPECT_THROW(PrivateFiles::writeAtomically(path(QStringLiteral("missing/file.json")), "lost"), FileError);
    EXPECT_EQ(PrivateFiles::read(file), QByteArray("kept"));
    // The kept file and the folder "occupied": the failed writes left nothing behind.
    EXPECT_EQ(entries().size(), 2) << entries().join(QLatin1Char(' ')).toStdString();
}

TEST_F(PrivateFilesTest, ReadTellsMissingFromFailures)
{
    // A missing file is an ordinary answer without a value; the cases below exist but are refused,
    // so they must throw and must not claim to be missing.
    EXPECT_EQ(PrivateFiles::read(path(QStringLiteral("absent"))), std::nullopt);

    const QString target = path(QStringLiteral("target"));
    PrivateFiles::writeAtomically(target, "secret");
    const QString link = path(QStringLiteral("link"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    const QString directory = path(QStringLiteral("directory"));
    ASSERT_TRUE(QDir().mkdir(directory));
    const QString foreign = path(QStringLiteral("foreign"));
    PrivateFiles::writeAtomically(foreign, "theirs");
    // Giving a file to another user takes root's rights on Linux, so without them the test ends
    // here as failed.
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    const QString large = path(QStringLiteral("large"));
    PrivateFiles::writeAtomically(large, QByteArray(100, 'x'));

    // A link, a folder, another user's file and a file one byte over its limit of 99. The link's
    // target is readable by itself, so it is refused for being a link.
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
    // A file exactly as long as the limit is still read.
    EXPECT_EQ(PrivateFiles::read(large, 100)->size(), 100);
}

TEST_F(PrivateFilesTest, EnsureDirectoryMakesPrivateFoldersAndRefusesImpostors)
{
    const QString state = path(QStringLiteral("state"));
    const QString nested = path(QStringLiteral("state/Accounts/abc"));
    // The second argument is the root the caller owns; neither it nor the levels below it exist
    // yet, and all have to be created private.
    PrivateFiles::ensureDirectory(nested, state);
    EXPECT_EQ(modeOf(state), 0700u);
    EXPECT_EQ(modeOf(nested), 0700u);

    ::chmod(QFile::encodeName(nested).constData(), 0755);
    ::chmod(QFile::encodeName(state).constData(), 0755);
    PrivateFiles::ensureDirectory(nested, state);
    EXPECT_EQ(modeOf(nested), 0700u) << "an existing folder is made private again";
    EXPECT_EQ(modeOf(state), 0700u);

    const QString link = path(QStringLiteral("linked"));
    ASSERT_EQ(::symlink(QFile::encodeName(nested).constData(), QFile::encodeName(link).constData()), 0);
    // The link points to a real folder with the right mode, so being a link is the only ground for
    // refusal, whether it is the folder asked for or the root above it.
    EXPECT_THROW(PrivateFiles::ensureDirectory(link, link), FileError);
    EXPECT_THROW(PrivateFiles::ensureDirectory(link + QStringLiteral("/below"), link), FileError);
    // Creating "below" through the link would have put it into the link's target; the refusal has
    // to come before anything is made.
    EXPECT_FALSE(QFileInfo::exists(nested + QStringLiteral("/below")));

    // This link sits between the root and the wanted folder, and its target does not exist.
    const QString linkedLevel = path(QStringLiteral("state/Accounts/linked"));
    ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("outside"))).constData(),
                        QFile::encodeName(linkedLevel).constData()),
              0);
    EXPECT_THROW(PrivateFiles::ensureDirectory(linkedLevel + QStringLiteral("/below"), state), FileError);

    const QString file = path(QStringLiteral("plain"));
    PrivateFiles::writeAtomically(file, "x");
    // A plain file in the folder's place is an error, and it is not replaced.
    EXPECT_THROW(PrivateFiles::ensureDirectory(file, state), FileError);
}

TEST_F(PrivateFilesTest, EnsureDirectoryChangesOnlyTheModesOfItsOwnFolders)
{
    const QString state = path(QStringLiteral("state"));
    // existingMode is set before the call and modeAfter is expected after it. Own folders are
    // narrowed, foreign ones are left as they are, and a root that others may write to is refused
    // instead of repaired, since others could already have put something in it.
    const struct {
        const char *name;
        const char *directory;
        mode_t existingMode;
        bool refused;
        mode_t modeAfter;
    } cases[] = {
        {"an existing folder outside the own root is left as it is", "elsewhere", 0755, false, 0755},
        {"an existing shared folder outside the own root is left as it is", "shared", 01777, false, 01777},
        {"a shared folder given as the own root is refused and left", "state", 01777, true, 01777},
        {"a folder open to all given as the own root is refused and left", "state", 0777, true, 0777},
        {"a folder of this user inside the own root is made private", "state/inner", 0755, false, 0700},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QString directory = path(QString::fromLatin1(testCase.directory));
        QDir().mkpath(directory);
        // mkpath creates folders subject to the umask, so the exact mode, sticky bit included, is
        // set separately.
        ASSERT_EQ(::chmod(QFile::encodeName(directory).constData(), testCase.existingMode), 0);
        if (testCase.refused)
            EXPECT_THROW(PrivateFiles::ensureDirectory(directory, state), FileError);
        else
            EXPECT_NO_THROW(PrivateFiles::ensureDirectory(directory, state));
        // Checked after a refusal too: throwing must not have changed the mode first.
        EXPECT_EQ(modeOf(directory), testCase.modeAfter);
        ::chmod(QFile::encodeName(directory).constData(), 0700);
        // Several cases share a folder name, so each one removes its folder and the next starts
        // afresh.
        QDir(directory).removeRecursively();
    }

    // The loop has removed "elsewhere", so this call creates every level below the temporary
    // folder itself.
    const QString created = path(QStringLiteral("elsewhere/new/levels"));
    PrivateFiles::ensureDirectory(created, state);
    EXPECT_EQ(modeOf(path(QStringLiteral("elsewhere"))), 0700u);
    EXPECT_EQ(modeOf(created), 0700u) << "what this call creates is private wherever it lies";
}

// A write opens its folder from the root it is given down, no level through
// a link; outside that root only the folder itself must not be one, since
// the folders above it are the user's own layout.
TEST_F(PrivateFilesTest, AWriteFollowsNoLinkFromItsRootDown)
{
    // Under root, "linked" leads to outside and "real/linked" leads to outside/folder, so a write
    // through either would land in outside/folder. "root-link" leads to the root itself.
    const QString root = path(QStringLiteral("root"));
    const QString outside = path(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/real/folder")));
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/folder")));
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/linked")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/folder"), root + QStringLiteral("/real/linked")));
    ASSERT_TRUE(QFile::link(root, path(QStringLiteral("root-link"))));
    PrivateFiles::writeAtomically(root + QStringLiteral("/real/file"), "a file");
    // The same two link targets appear twice, once with their true root and once with the
    // unrelated root "else". Under the true root both are refused; under the other one a link
    // higher up is allowed, and only a link as the last folder is refused.
    const struct {
        const char *name;
        QString target;
        QString ownRoot;
        bool written;
    } cases[] = {
        {"every level a folder", root + QStringLiteral("/real/folder/f"), root, true},
        {"a link below the root", root + QStringLiteral("/linked/folder/f"), root, false},
        {"the folder itself a link", root + QStringLiteral("/real/linked/f"), root, false},
        {"the root a link", path(QStringLiteral("root-link/real/folder/f")), path(QStringLiteral("root-link")), false},
        {"a file where a folder should be", root + QStringLiteral("/real/file/f"), root, false},
        {"outside the root, below a link", root + QStringLiteral("/linked/folder/f"), path(QStringLiteral("else")),
         true},
        {"outside the root, the folder a link", root + QStringLiteral("/real/linked/f"), path(QStringLiteral("else")),
         false},
    };
    for (const auto &test : cases) {
        bool written = true;
        try {
            PrivateFiles::writeAtomically(test.target, "new", test.ownRoot);
        } catch (const FileError &) {
            written = false;
        }
        EXPECT_EQ(written, test.written) << test.name;
        // Tells the cases whose path leads into outside/folder from the others.
        const bool throughTheLink = test.target.contains(QStringLiteral("/linked/"));
        // The file may appear behind the link only when the write was allowed. Looking there as
        // well catches a write that threw after it had already created something, hidden temporary
        // files included.
        EXPECT_EQ(QDir(outside + QStringLiteral("/folder")).entryList(QDir::Files | QDir::Hidden),
                  written && throughTheLink ? QStringList{QStringLiteral("f")} : QStringList())
            << test.name;
        // Clears what an allowed write left, so the next case finds outside/folder empty again.
        QFile::remove(test.target);
    }
}

TEST_F(PrivateFilesTest, BackupKeepsTheUnreadableBytesBesideTheFile)
{
    const QString file = path(QStringLiteral("history.json"));
    // The bytes are passed in, so the backup does not depend on the file, which does not even
    // exist here.
    const QString backup = PrivateFiles::preserveAsBackup(file, "{not json", m_root.path());
    EXPECT_TRUE(backup.startsWith(file + QLatin1Char('.')));
    EXPECT_TRUE(backup.endsWith(QStringLiteral(".bak")));
    // The name is the file's name, a dot, a UUID of 36 characters and ".bak"; skipping the file's
    // name and the dot leads to the UUID.
    const QString uuid = backup.mid(file.size() + 1, 36);
    EXPECT_EQ(uuid, uuid.toUpper());
    EXPECT_EQ(PrivateFiles::read(backup), QByteArray("{not json"));
    EXPECT_EQ(modeOf(backup), 0600u);

    PrivateFiles::remove(backup);
    // Removing a file that is already gone is not an error.
    PrivateFiles::remove(backup);
    EXPECT_EQ(PrivateFiles::read(backup), std::nullopt);
}

TEST_F(PrivateFilesTest, TheSameUnreadableBytesAreBackedUpOnce)
{
    const QString file = path(QStringLiteral("history.json"));
    const QString first = PrivateFiles::preserveAsBackup(file, "{not json", m_root.path());
    EXPECT_EQ(PrivateFiles::preserveAsBackup(file, "{not json", m_root.path()), first);
    // This backup is made by hand under a valid backup name, so finding it proves that the folder
    // is searched, not a record of earlier calls.
    const QString earlier = file + QLatin1Char('.') + UuidText::format(QUuid::createUuid()) + QStringLiteral(".bak");
    PrivateFiles::writeAtomically(earlier, "[broken");
    EXPECT_EQ(PrivateFiles::preserveAsBackup(file, "[broken", m_root.path()), earlier);
    // Two backups and nothing else: "history.json" itself is never written in this test.
    EXPECT_EQ(entries().size(), 2);
    // The name lacks the UUID, so the file does not count as a backup although its bytes match. It
    // and the new backup bring the folder to four entries.
    PrivateFiles::writeAtomically(path(QStringLiteral("history.json.bak")), "[kept by the user");
    EXPECT_NE(PrivateFiles::preserveAsBackup(file, "[kept by the user", m_root.path()),
              path(QStringLiteral("history.json.bak")))
        << "a user's copy of the same bytes is not a backup of ours";
    EXPECT_EQ(entries().size(), 4);

    const QString other = PrivateFiles::preserveAsBackup(file, "{not json either", m_root.path());
    EXPECT_NE(other, first);
    EXPECT_EQ(PrivateFiles::read(other), QByteArray("{not json either"));
    // Whichever call runs first makes a backup and the other finds it again. With the backup held
    // in "other" that gives 4 + 1 + 1 = 6 entries.
    EXPECT_EQ(PrivateFiles::preserveAsBackup(path(QStringLiteral("other.json")), "{not json", m_root.path()),
              PrivateFiles::preserveAsBackup(path(QStringLiteral("other.json")), "{not json", m_root.path()))
        << "backups of another file do not count";
    EXPECT_EQ(entries().size(), 6);
}

TEST_F(PrivateFilesTest, MakePrivateNarrowsAFileAndMoveAsideKeepsItsBytes)
{
    const QString file = path(QStringLiteral("settings.json"));
    PrivateFiles::writeAtomically(file, "{}");
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0666), 0);
    PrivateFiles::makePrivate(file);
    EXPECT_EQ(modeOf(file), 0600u);
    // A file that does not exist has nothing to narrow, so this passes quietly.
    EXPECT_NO_THROW(PrivateFiles::makePrivate(path(QStringLiteral("absent"))));

    const QString backup = PrivateFiles::moveAsideAsBackup(file);
    // Unlike preserveAsBackup, which copies given bytes, this leaves nothing under the old name.
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(backup.startsWith(file + QLatin1Char('.')) && backup.endsWith(QStringLiteral(".bak")));
    EXPECT_EQ(PrivateFiles::read(backup), QByteArray("{}"));
}

// A caller reads the target, readies the new file and commits only over what
// it read; another writer may act between the read and the commit.
TEST_F(PrivateFilesTest, CommitReplacesOnlyTheFileThatWasRead)
{
    const QString file = path(QStringLiteral("config.json"));
    const QString other = path(QStringLiteral("other.json"));
    // Puts a different file under the target's name, as a program that saves atomically does.
    const auto replaceByRename = [&] {
        PrivateFiles::writeAtomically(other, "other writer");
        ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(file).constData()), 0);
    };
    // Changes the same file without replacing it, so a check that only asks whether it is still
    // the same file would miss it.
    const auto appendInPlace = [&] {
        QFile present(file);
        ASSERT_TRUE(present.open(QIODevice::Append));
        ASSERT_EQ(present.write("!"), 1);
    };
    // meanwhile runs between the read and the commit; left is the target's content afterwards,
    // with no value meaning that no file may be there.
    struct Case {
        const char *name;
        bool fileAtStart;
        std::function<void()> meanwhile;
        bool committed;
        std::optional<QByteArray> left;
    };
    // In the case with its times set back, "OLD" is as long as "old", so neither the size nor the
    // modification time gives the change away. The last two cases start without a file: the commit
    // may create one, but not replace one that has appeared since.
    const std::vector<Case> cases{
        {"unchanged file", true, [] {}, true, QByteArray("new")},
        {"file renamed over", true, replaceByRename, false, QByteArray("other writer")},
        {"file rewritten in place", true, appendInPlace, false, QByteArray("old!")},
        {"file rewritten in place with its times set back", true,
         [&] { vrell::testing::rewriteKeepingTimes(file, "OLD"); }, false, QByteArray("OLD")},
        {"file removed", true, [&] { QFile::remove(file); }, false, std::nullopt},
        {"still no file", false, [] {}, true, QByteArray("new")},
        {"file created", false, replaceByRename, false, QByteArray("other writer")},
    };
    for (const Case &test : cases) {
        QFile::remove(file);
        if (test.fileAtStart)
            PrivateFiles::writeAtomically(file, "old");
        // Gives no value when there is no file, and the commit below then expects that there still
        // is none.
        const std::optional<IdentifiedFile> read = PrivateFiles::readIdentified(file);
        AtomicFileWriter writer(file, m_root.path());
        writer.append("new");
        writer.sync();
        // The new content is complete and synced by now, so the other writer acts in the narrowest
        // gap, right before the commit.
        test.meanwhile();
        EXPECT_EQ(writer.commitReplacing(read ? std::optional(read->identity) : std::nullopt), test.committed)
            << test.name;
        EXPECT_EQ(PrivateFiles::read(file), test.left) << test.name;
        // The writer still exists at this point, so a refused commit itself has to clear its
        // temporary file and cannot leave that to the destructor.
        EXPECT_EQ(entries(), test.left ? QStringList{QStringLiteral("config.json")} : QStringList()) << test.name;
    }
}

// Another writer saves by renaming a new file over the target, right before
// our swap and again before a swap back: its newest file must end up as the
// target, and nothing of its is removed.
TEST_F(PrivateFilesTest, ASwapBackKeepsTheOtherWritersNewestFile)
{
    const QString file = path(QStringLiteral("config.toml"));
    struct Case {
        const char *name;
        // The other writer's saves right before each of our swaps.
        std::vector<int> savesBeforeSwap;
    };
    // Each number is how many saves come before that swap. With {1, 2}, save 1 lands before our
    // swap and is swapped out of the target; saves 2 and 3 then land before the swap back, which
    // would put the older save 1 on top. Save 3 has to end up as the target all the same.
    const std::vector<Case> cases{
        {"one between the last look and the swap", {1}},
        {"one more before the swap back", {1, 1}},
        {"two more before the swap back", {1, 2}},
        {"one more before the swap back and after it", {1, 1, 1}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // A case may end with extra files of the other writer, so the folder is emptied and made
        // again.
        QDir(m_root.path()).removeRecursively();
        QDir().mkpath(m_root.path());
        int saves = 0;
        const auto otherWriterSaves = [&] {
            const QString fresh = path(QStringLiteral("writer.tmp"));
            PrivateFiles::writeAtomically(fresh, "save " + QByteArray::number(++saves));
            ASSERT_EQ(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(file).constData()), 0);
        };
        PrivateFiles::writeAtomically(file, "judged");
        const std::optional<IdentifiedFile> read = PrivateFiles::readIdentified(file);
        size_t swaps = 0;
        // The writer takes its swap function as an argument, which lets the test act right before
        // each exchange, a moment that could not be hit reliably from outside.
        AtomicFileWriter writer(file, m_root.path(), [&](int folder, const char *first, const char *second) {
            // The index is checked first, so swaps beyond the end of the list go ahead without a
            // save.
            for (int save = 0; swaps < test.savesBeforeSwap.size() && save < test.savesBeforeSwap[swaps]; ++save)
                otherWriterSaves();
            ++swaps;
            // RENAME_EXCHANGE trades the two names in one atomic step, so the target's name exists
            // throughout and the file that was there can still be examined.
            return ::renameat2(folder, first, folder, second, RENAME_EXCHANGE);
        });
        writer.append("ours");
        writer.sync();
        EXPECT_FALSE(writer.commitReplacing(read->identity));
        // saves holds the number of the last save, so the target must be the newest one and not
        // merely one of them.
        EXPECT_EQ(PrivateFiles::read(file), "save " + QByteArray::number(saves));
        // Older saves may remain under other names, because they are not ours to delete, but no
        // file may still hold "ours".
        for (const QString &entry : entries()) {
            const QByteArray bytes = *PrivateFiles::read(path(entry));
            EXPECT_TRUE(bytes.startsWith("save ")) << entry.toStdString() << " holds " << bytes.toStdString();
        }
    }
}
