/*
 * Exercises MeetingFiles against real files, checking which paths it accepts, which modes it
 * leaves behind and what it refuses. The fixture lays out a meetings root holding one meeting
 * folder, with a second folder beside the account tree as the place nothing may reach. Each
 * refusal goes through refusedAsUnsafe, and the tests then look at the disk with plain Qt and
 * POSIX calls, so the result does not rest on the functions being tested.
 */
#include "FileModes.h"
#include "Meetings/MeetingFiles.h"
#include "Meetings/MeetingStoreError.h"
#include "PrivateFiles.h"
#include "StateDirectoryTest.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace vrell;
using vrell::testing::fileMode;

namespace {

const QString folderName = QStringLiteral("0A1B2C3D-0000-4000-8000-000000000001");

// True just for a MeetingStoreError of kind unsafePath. Another kind, another standard exception
// or a normal return gives false, so an unrelated failure such as a missing file cannot pass for a
// refusal.
bool refusedAsUnsafe(const std::function<void()> &operation)
{
    try {
        operation();
    } catch (const MeetingStoreError &error) {
        return error.kind() == MeetingStoreError::Kind::unsafePath;
    } catch (const std::exception &) {
        return false;
    }
    return false;
}

// A failed open yields a marker text instead of empty bytes, so a comparison can tell an
// unreadable file from an empty one.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// ASSERT_TRUE needs a void function and leaves just this helper when it fails. The bytes are
// flushed when the QFile goes out of scope, so they are on disk once the call returns.
void writePlain(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class MeetingFileSafetyTest : public vrell::testing::StateDirectoryTest {
protected:
    void SetUp() override
    {
        StateDirectoryTest::SetUp();
        root = stateDirectory() + QStringLiteral("/Accounts/key/Meetings");
        folder = root + QLatin1Char('/') + folderName;
        outside = stateDirectory() + QStringLiteral("/outside");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(outside));
        // This file is the tripwire: a write or chmod that follows a link out of the root shows up
        // in its bytes or mode.
        writePlain(outside + QStringLiteral("/target.json"), "outside");
    }

    QString root;
    QString folder;
    QString outside;
};

TEST_F(MeetingFileSafetyTest, WritesPrivateFilesAtomicallyAndRepairsModesOnRead)
{
    // The folder in this path does not exist yet, so the first write also has to create it, and
    // with mode 0700.
    const QString file = root + QStringLiteral("/0A1B2C3D-0000-4000-8000-0000000000FF/meeting.json");
    MeetingFiles::write("first", file, root);
    EXPECT_EQ(fileMode(QFileInfo(file).path()), 0700);
    EXPECT_EQ(fileMode(file), 0600);
    EXPECT_EQ(fileMode(root), 0700);
    MeetingFiles::write("second", file, root);
    EXPECT_EQ(contents(file), "second");
    // Hidden names are listed as well, because a temporary file with a leading dot would otherwise
    // go unseen.
    EXPECT_EQ(QDir(QFileInfo(file).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("meeting.json")})
        << "no temporary file stays behind";

    // Widening the mode by hand sets up the repair: reading must return the content and bring 0644
    // back to 0600.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    EXPECT_EQ(MeetingFiles::readFile(file, root), QByteArray("second"));
    EXPECT_EQ(fileMode(file), 0600);
    // The folder is there but has no meeting.json. A missing file is an empty result, not an
    // error.
    EXPECT_EQ(MeetingFiles::readFile(folder + QStringLiteral("/meeting.json"), root), std::nullopt);

    // Listing repairs folders as reading repairs files. The two folders counted are the fixture's
    // and the one made by the first write.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    EXPECT_EQ(MeetingFiles::meetingDirectories(root).size(), 2);
    EXPECT_EQ(fileMode(folder), 0700);
}

TEST_F(MeetingFileSafetyTest, RefusesEveryUnsafeItemAndWritesNothingThroughIt)
{
    const QString target = outside + QStringLiteral("/target.json");
    const QString record = folder + QStringLiteral("/meeting.json");
    // One kind of bad item. arrange puts it in place, path is the file then read and written, and
    // folderRefused tells whether listing the root must fail too.
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QString path;
        bool folderRefused;
    };
    // The lambdas hold references to the local paths and run later, one per pass of the loop, so
    // building this table touches no file.
    const std::vector<Case> cases{
        {"symbolic link to a file outside",
         [&] { ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(record).constData()), 0); },
         record, false},
        {"second hard link",
         [&] { ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(record).constData()), 0); },
         record, false},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(record).constData(), 0600), 0); }, record, false},
        {"folder owned by another user",
         [&] {
             // The record is written while the folder still has its usual owner. Giving a folder
             // to another user needs a privileged process, so this case presumes one.
             writePlain(record, "{}");
             ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
         },
         record, true},
        {"linked meeting folder",
         [&] {
             // The real folder must go before a link can take its name. After that, target.json
             // below the meeting folder resolves to the file outside.
             ASSERT_TRUE(QDir(folder).removeRecursively());
             ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(folder).constData()), 0);
         },
         folder + QStringLiteral("/target.json"), true},
    };
    // Taken before the first case. A hard link shares its inode with the target, so a chmod
    // through the record would change this value.
    const int targetMode = fileMode(target);
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        // An ASSERT inside the lambda ends just the lambda; this wrapper carries the failure on to
        // the test, so no check runs on a half-arranged case.
        ASSERT_NO_FATAL_FAILURE(item.arrange());
        EXPECT_TRUE(refusedAsUnsafe([&] { MeetingFiles::readFile(item.path, root); }));
        EXPECT_TRUE(refusedAsUnsafe([&] { MeetingFiles::write("written", item.path, root); }));
        EXPECT_TRUE(refusedAsUnsafe([&] { MeetingFiles::validateTree(folder, root); }));
        // Listing judges the folders, not what lies in them: a linked or foreign folder is
        // refused, while a bad meeting.json goes unnoticed here.
        EXPECT_EQ(refusedAsUnsafe([&] { MeetingFiles::meetingDirectories(root); }), item.folderRefused);
        EXPECT_EQ(contents(target), "outside") << "nothing written through the item";
        EXPECT_EQ(fileMode(target), targetMode) << "no mode set through the item";
        // Back to a clean folder for the next case.
        ::unlink(QFile::encodeName(folder).constData());
        ::unlink(QFile::encodeName(record).constData());
        // The folder's own name was unlinked first, so after the linked-folder case this removal
        // cannot descend into the outside folder.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
    }
}

TEST_F(MeetingFileSafetyTest, RefusesPathsOutsideTheRootAndLinkedAncestors)
{
    // The root itself is not a valid item. The third path becomes ".../MeetingsExtra/x", which
    // starts with the root's text without lying below it, so comparing prefixes without the
    // separator would let it through.
    for (const QString &path : {root, root + QStringLiteral("/../other/meeting.json"), root + QStringLiteral("Extra/x"),
                                QStringLiteral("/etc/passwd")})
        EXPECT_TRUE(refusedAsUnsafe([&] { MeetingFiles::validate(path, root); })) << path.toStdString();
    // Path components that do not exist yet are acceptable, as a first write needs.
    EXPECT_NO_THROW(MeetingFiles::validate(folder + QStringLiteral("/missing/deeper/file"), root));

    const QString linkedBase = stateDirectory() + QStringLiteral("/linked");
    // The link replaces an ancestor, not the root: linkedRoot leads to the same folder as root,
    // yet must be refused because of the way it gets there.
    ASSERT_EQ(::symlink(QFile::encodeName(stateDirectory() + QStringLiteral("/Accounts")).constData(),
                        QFile::encodeName(linkedBase).constData()),
              0);
    const QString linkedRoot = linkedBase + QStringLiteral("/key/Meetings");
    EXPECT_TRUE(refusedAsUnsafe([&] { MeetingFiles::prepareRoot(linkedRoot); }));
    EXPECT_TRUE(
        refusedAsUnsafe([&] { MeetingFiles::write("x", linkedRoot + QStringLiteral("/index.json"), linkedRoot); }));
    // Looked up through the real path, since that is where a write through the link would have
    // landed.
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/index.json")));
}

TEST_F(MeetingFileSafetyTest, FileWhereAFolderBelongsIsRefused)
{
    // The name has the form of a meeting id, so this file stands where a meeting folder is
    // expected.
    const QString stray = root + QStringLiteral("/0A1B2C3D-0000-4000-8000-000000000002");
    writePlain(stray, "not a folder");
    EXPECT_TRUE(refusedAsUnsafe([&] { MeetingFiles::meetingDirectories(root); }));
    EXPECT_TRUE(refusedAsUnsafe([&] { MeetingFiles::write("x", stray + QStringLiteral("/meeting.json"), root); }))
        << "nothing is written below a file";
    EXPECT_EQ(contents(stray), "not a folder");
    EXPECT_TRUE(refusedAsUnsafe([&] { MeetingFiles::write("x", folder, root); })) << "a folder is not overwritten";
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(refusedAsUnsafe([&] { MeetingFiles::readFile(folder, root); }));
}

TEST_F(MeetingFileSafetyTest, RemovesOnlyAudioAndWholeTreesContentsFirst)
{
    // Four of the seven names match. You.caf and take.TMP differ just in case, so the file system
    // must keep you.caf and You.caf apart.
    for (const char *name : {"you.caf", "others.caf", "x.tmp", "y.partial", "meeting.json", "You.caf", "take.TMP"})
        writePlain(folder + QLatin1Char('/') + QLatin1String(name), "audio");
    MeetingFiles::removeAudio(folder, root);
    QStringList left = QDir(folder).entryList(QDir::Files);
    // Sorting by code unit puts the capital Y before the small letters, which fixes the order
    // expected below.
    left.sort();
    EXPECT_EQ(left,
              (QStringList{QStringLiteral("You.caf"), QStringLiteral("meeting.json"), QStringLiteral("take.TMP")}));

    // A folder carrying a recording's name is refused rather than deleted or skipped.
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("others.caf")));
    writePlain(folder + QStringLiteral("/you.caf"), "audio");
    EXPECT_TRUE(refusedAsUnsafe([&] { MeetingFiles::removeAudio(folder, root); }));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/others.caf")).isDir());

    // An ordinary nested folder passes validation. The removal has to empty it first, because a
    // directory can be removed only when nothing is left inside.
    MeetingFiles::validateTree(folder, root);
    MeetingFiles::removeTree(folder, root);
    EXPECT_FALSE(QFileInfo::exists(folder));
    // The second removal must throw, and isMissing is what lets a caller treat that error as work
    // already done.
    try {
        MeetingFiles::removeTree(folder, root);
        ADD_FAILURE() << "a missing tree is an error";
    } catch (const FileError &error) {
        EXPECT_TRUE(MeetingFiles::isMissing(error));
    }
    // A refusal or a denied access must not read as missing, or files still on disk could be taken
    // for deleted.
    EXPECT_FALSE(MeetingFiles::isMissing(MeetingStoreError(MeetingStoreError::Kind::unsafePath)));
    EXPECT_FALSE(MeetingFiles::isMissing(FileError(folder, QStringLiteral("denied"), EACCES)));
}

TEST_F(MeetingFileSafetyTest, MatchesAudioNamesExactly)
{
    EXPECT_TRUE(MeetingFiles::isRecordingFileName(QStringLiteral("you.caf")));
    EXPECT_FALSE(MeetingFiles::isRecordingFileName(QStringLiteral("You.caf")));
    EXPECT_TRUE(MeetingFiles::isTemporaryAudioName(QStringLiteral("others.caf.partial")));
    EXPECT_TRUE(MeetingFiles::isTemporaryAudioName(QStringLiteral("you.caf.tmp")));
    EXPECT_FALSE(MeetingFiles::isTemporaryAudioName(QStringLiteral("take.TMP")));
    // The dot belongs to the suffix, so the bare word is not a temporary name.
    EXPECT_FALSE(MeetingFiles::isTemporaryAudioName(QStringLiteral("tmp")));
}
