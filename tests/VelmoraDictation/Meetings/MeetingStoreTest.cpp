/*
 * Tests the meeting store through its public calls and then through the files it leaves. A typical
 * case saves with one store, lets it go, spoils or adds files by hand and opens a fresh store on
 * the same root, as after a restart. Two outcomes are kept apart throughout: damaged content is
 * backed up and the library stays writable, while an unsafe path stops the operation, or the whole
 * opening if it is the index. Further cases cover recovery of interrupted meetings, the rules for
 * deletion and the exact bytes of a save.
 */
#include "Meetings/MeetingStore.h"
#include "FileModes.h"
#include "JsonReader.h"
#include "MeetingFixtures.h"
#include "Meetings/MeetingFiles.h"
#include "Meetings/MeetingJson.h"
#include "Meetings/MeetingStoreError.h"
#include "PrivateFiles.h"
#include "StateDirectoryTest.h"
#include "Support/AccountStorage.h"
#include "UuidText.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <limits>
#include <unistd.h>

using namespace vrell;
using vrell::testing::completedMeeting;
using vrell::testing::fileMode;
using vrell::testing::meetingSegment;
using vrell::testing::meetingUuid;

namespace {

// Compared word for word with persistenceError, so a change of the message in the store has to be
// made here too.
const QString indexBackupText = QStringLiteral(
    "An unreadable meeting index was backed up. The library was recovered from meeting files.");
const QString meetingBackupText = QStringLiteral(
    "An unreadable meeting was preserved as a private backup. Delete all meetings also removes backups.");
const QString openingFailedText = QStringLiteral(
    "Meeting files could not be read safely. The original files have been kept.");
const QString interruptedText = QStringLiteral("Recording was interrupted. Any saved transcript is available.");

// Their texts sort in this order, 1A before 2B before 3C, which the tie between equal start times
// depends on.
const QUuid firstID = meetingUuid("1A000000-0000-4000-8000-000000000001");
const QUuid secondID = meetingUuid("2B000000-0000-4000-8000-000000000002");
const QUuid thirdID = meetingUuid("3C000000-0000-4000-8000-000000000003");

// An empty result means nothing was thrown. Exceptions of other types are not caught, so they fail
// the test instead of looking like success.
std::optional<MeetingStoreError::Kind> storeErrorOf(const std::function<void()> &operation)
{
    try {
        operation();
    } catch (const MeetingStoreError &error) {
        return error.kind();
    }
    return std::nullopt;
}

// Writes without the store's help and creates missing parent folders, so a test can place a file
// before a store has been opened.
void writePlain(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Hidden and system entries are included: temporary names start with a dot, and Qt counts broken
// links and FIFOs as system files.
QStringList namesIn(const QString &folder, const QString &pattern)
{
    return QDir(folder).entryList({pattern}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// Gives each test the paths of one account's library. The root is worked out but not created, as
// opening must cope with its absence.
class MeetingStoreTest : public vrell::testing::StateDirectoryTest {
protected:
    void SetUp() override
    {
        StateDirectoryTest::SetUp();
        root = stateDirectory() + QStringLiteral("/Accounts/") + AccountStorage::accountKey(QStringLiteral("user-1"))
            + QStringLiteral("/Meetings");
    }

    // Each call builds a new store from what is on disk, so nothing remembered by an earlier one,
    // such as active or deleted ids, carries over.
    std::unique_ptr<MeetingStore> openStore()
    {
        return std::make_unique<MeetingStore>(QStringLiteral("user-1"), stateDirectory());
    }

    // Gives the standard spelling of the folder. Tests that need the lower-case one write it out
    // by hand.
    QString folderOf(const QUuid &id) const { return root + QLatin1Char('/') + UuidText::format(id); }
    QString recordFile(const QUuid &id) const { return folderOf(id) + QStringLiteral("/meeting.json"); }

    QString root;
};

TEST_F(MeetingStoreTest, OpensAnEmptyRootWithoutWritingAnything)
{
    auto store = openStore();
    EXPECT_EQ(store->rootDirectory(), root);
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_FALSE(store->hasStoredMeetings());
    EXPECT_EQ(store->persistenceError(), std::nullopt);
    // Opening creates the root with private access but puts nothing in it, not even an index.
    EXPECT_EQ(fileMode(root), 0700);
    EXPECT_TRUE(namesIn(root, QStringLiteral("*")).isEmpty());
    store.reset();

    // A file that is no meeting still counts as stored data, although it yields no entry.
    writePlain(root + QStringLiteral("/notes.txt"), "stray");
    EXPECT_TRUE(openStore()->hasStoredMeetings());
}

TEST_F(MeetingStoreTest, SavesRecordsIndexAndListsNewestFirst)
{
    {
        auto store = openStore();
        MeetingRecord later = completedMeeting(secondID, 500, 600);
        later.segments = {meetingSegment(firstID, 0, 1, QStringLiteral("hi"))};
        // Saved in the order third, second, first, so neither this order nor its reverse gives the
        // expected list. The start at 500 comes first; the two at 100 are settled by id, 1A before
        // 3C.
        store->save(completedMeeting(thirdID, 100, 200));
        store->save(later);
        store->save(completedMeeting(firstID, 100, 150));
        EXPECT_TRUE(store->hasStoredMeetings());
        ASSERT_EQ(store->entries().size(), 3);
        EXPECT_EQ(store->entries().at(0).id, secondID);
        EXPECT_EQ(store->entries().at(1).id, firstID) << "equal starts by id text";
        EXPECT_EQ(store->entries().at(2).id, thirdID);
        EXPECT_EQ(store->allRecords().at(0), later);
    }
    EXPECT_EQ(fileMode(folderOf(secondID)), 0700);
    EXPECT_EQ(fileMode(recordFile(secondID)), 0600);
    EXPECT_EQ(fileMode(root + QStringLiteral("/index.json")), 0600);
    const JsonReader index = JsonReader::parseObject(*PrivateFiles::read(root + QStringLiteral("/index.json")));
    EXPECT_EQ(index.integer(QStringLiteral("version")), 1);
    EXPECT_EQ(index.array(QStringLiteral("entries")).size(), 3);
    EXPECT_EQ(MeetingJson::recordFromBytes(*PrivateFiles::read(recordFile(thirdID))),
              completedMeeting(thirdID, 100, 200));

    // A second opening must accept the files just written without raising a message.
    auto reopened = openStore();
    EXPECT_EQ(reopened->entries().size(), 3);
    EXPECT_EQ(reopened->persistenceError(), std::nullopt);
}

TEST_F(MeetingStoreTest, RecordCheckRefusesBadTimesAndDuplicateIds)
{
    auto store = openStore();
    // A meeting may end the moment it starts: 100 to 100 is valid, 100 to 99 is not. The same
    // holds for segments, so 0 to 0 passes below.
    MeetingRecord record = completedMeeting(firstID, 100, 100);
    EXPECT_TRUE(MeetingStore::isValid(record));
    record.endedAt = 99;
    EXPECT_FALSE(MeetingStore::isValid(record));
    record.endedAt = 100;
    record.segments = {meetingSegment(secondID, 0, 0, QStringLiteral("a"))};
    EXPECT_TRUE(MeetingStore::isValid(record));
    record.segments = {meetingSegment(secondID, -0.001, 1, QStringLiteral("a"))};
    EXPECT_FALSE(MeetingStore::isValid(record));
    record.segments = {meetingSegment(secondID, 0, std::numeric_limits<double>::infinity(), QStringLiteral("a"))};
    EXPECT_FALSE(MeetingStore::isValid(record));
    // The times are in order here, so the repeated id alone makes the record invalid.
    record.segments = {meetingSegment(secondID, 0, 1, QStringLiteral("a")),
                       meetingSegment(secondID, 2, 3, QStringLiteral("b"))};
    EXPECT_FALSE(MeetingStore::isValid(record));
    record.segments = {meetingSegment(secondID, 0, 1, QStringLiteral("a"))};
    // Ids have to be unique within the segments and within the action items, each list by itself.
    record.notes = MeetingNotes{};
    record.notes->actionItems = {MeetingActionItem{secondID, {}, {}, {}, {}, {}, MeetingGrounding::unchecked}};
    EXPECT_TRUE(MeetingStore::isValid(record)) << "a segment and an item may share an id";
    record.notes->actionItems.append(record.notes->actionItems.first());
    EXPECT_FALSE(MeetingStore::isValid(record));
    // A record that fails the check is turned away without a persistence error, because the caller
    // gave bad data and no write went wrong.
    EXPECT_EQ(storeErrorOf([&] { store->save(record); }), MeetingStoreError::Kind::invalidRecord);
    EXPECT_EQ(store->persistenceError(), std::nullopt);

    record = completedMeeting(firstID, 100, 100);
    record.segments = {meetingSegment(secondID, 0, 1, QStringLiteral("a"))};
    // Confidence is not part of the check, so this record gets further: it fails in the JSON
    // writer, after the folder was made. That is why the message is set and the empty folder
    // remains, while no entry is listed.
    record.segments[0].confidence = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(store->save(record), std::invalid_argument);
    EXPECT_EQ(
        store->persistenceError(),
        QStringLiteral("Meeting notes could not be saved completely. Copy any text you want to keep before quitting."));
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_TRUE(QFileInfo(folderOf(firstID)).isDir());
}

TEST_F(MeetingStoreTest, UnreadableIndexIsBackedUpOnceAndTheLibraryStillLoads)
{
    {
        auto store = openStore();
        store->save(completedMeeting(firstID, 100, 200));
    }
    // The first text is sound JSON with a version that is not accepted, the second is not JSON at
    // all. Both are handled alike.
    for (const QByteArray &bad : {QByteArray("{\"version\":2,\"entries\":[]}"), QByteArray("not json")}) {
        SCOPED_TRACE(bad.toStdString());
        writePlain(root + QStringLiteral("/index.json"), bad);
        // Opening does not rewrite the index, so the second round meets the same bytes and must
        // recognise the backup it already has.
        for (int opening = 0; opening < 2; ++opening) {
            auto store = openStore();
            EXPECT_EQ(store->persistenceError(), indexBackupText);
            EXPECT_EQ(store->entries().size(), 1);
            EXPECT_TRUE(store->canPersist());
        }
        const QStringList backups = namesIn(root, QStringLiteral("index.json.*.bak"));
        // One backup after the first text. The second text differs from it, so it adds its own and
        // makes two.
        EXPECT_EQ(backups.size(), bad.startsWith('{') ? 1 : 2) << "an identical backup is not added again";
        for (const QString &backup : backups)
            EXPECT_EQ(fileMode(root + QLatin1Char('/') + backup), 0600);
    }
    EXPECT_EQ(*PrivateFiles::read(root + QStringLiteral("/index.json")), "not json") << "left until rewritten";
}

TEST_F(MeetingStoreTest, ForeignOrInvalidRecordsAreBackedUpNotLoaded)
{
    // The record is sound but names another meeting than the folder it lies in, so it must not be
    // loaded under either id.
    MeetingRecord foreign = completedMeeting(secondID, 100, 200);
    writePlain(recordFile(firstID), MeetingJson::recordBytes(foreign));
    MeetingRecord invalid = completedMeeting(thirdID, 100, 200);
    // Decodes without trouble and fails the validity check, since it ends at 50 after starting at
    // 100.
    invalid.endedAt = 50;
    writePlain(recordFile(thirdID), MeetingJson::recordBytes(invalid));
    // The folder name matches its record's id apart from the case of the letters, which is enough
    // for it to load.
    const QUuid lowerID = meetingUuid("4D000000-0000-4000-8000-00000000000A");
    writePlain(root + QStringLiteral("/4d000000-0000-4000-8000-00000000000a/meeting.json"),
               MeetingJson::recordBytes(completedMeeting(lowerID, 100, 200)));
    // A folder with audio and no record adds no entry.
    writePlain(folderOf(meetingUuid("5E000000-0000-4000-8000-000000000005")) + QStringLiteral("/you.caf"), "audio");

    // The refused records stay where they are, so each opening reports them again but must not
    // pile up further backups.
    for (int opening = 0; opening < 2; ++opening) {
        auto store = openStore();
        EXPECT_EQ(store->persistenceError(), meetingBackupText);
        ASSERT_EQ(store->entries().size(), 1);
        EXPECT_EQ(store->entries().at(0).id, lowerID);
    }
    EXPECT_EQ(namesIn(folderOf(firstID), QStringLiteral("meeting.json.*.bak")).size(), 1);
    EXPECT_EQ(namesIn(folderOf(thirdID), QStringLiteral("meeting.json.*.bak")).size(), 1);
    EXPECT_TRUE(QFile::exists(recordFile(firstID)));
}

TEST_F(MeetingStoreTest, OpeningRemovesOnlyTheTemporaryFilesOfItsOwnSaves)
{
    {
        auto store = openStore();
        store->save(completedMeeting(firstID, 100, 200));
    }
    const QString folder = folderOf(firstID);
    const QString backup = QStringLiteral("meeting.json.AAAAAAAA-0000-4000-8000-000000000000.bak");
    // A leftover is a dot, the name of a file the store writes in that very folder, another dot
    // and six letters or digits. x7Y8z9 fits; x7Y8z is one short, x7Y8z9a one too long, and x7Y-z9
    // has a hyphen. The same name in the wrong folder, without the leading dot or built on another
    // file's name is kept.
    const struct {
        QString path;
        bool removed;
    } entries[] = {
        {root + QStringLiteral("/.index.json.a1B2c3"), true},
        {root + QStringLiteral("/.index.json.AAAAAAAA-0000-4000-8000-000000000000.bak.Zz9Yy8"), true},
        {folder + QStringLiteral("/.meeting.json.x7Y8z9"), true},
        {folder + QStringLiteral("/.") + backup + QStringLiteral(".q1W2e3"), true},
        {root + QStringLiteral("/.meeting.json.x7Y8z9"), false},
        {folder + QStringLiteral("/.index.json.a1B2c3"), false},
        {folder + QStringLiteral("/.meeting.json.x7Y8z"), false},
        {folder + QStringLiteral("/.meeting.json.x7Y8z9a"), false},
        {folder + QStringLiteral("/.meeting.json.x7Y-z9"), false},
        {folder + QStringLiteral("/meeting.json.x7Y8z9"), false},
        {folder + QStringLiteral("/.you.caf.x7Y8z9"), false},
        {folder + QStringLiteral("/.notes.json.x7Y8z9"), false},
    };
    for (const auto &entry : entries)
        writePlain(entry.path, "{\"id\":\"left by a killed save\"}");
    // Of our naming, but a folder and a link: not files a save left.
    QDir().mkpath(folder + QStringLiteral("/.meeting.json.Folder"));
    // Folder and Linked are six letters long, so both names fit the pattern and just the kind of
    // item spares them. Removing the link's target instead would cost the real record.
    ASSERT_EQ(::symlink(QFile::encodeName(recordFile(firstID)).constData(),
                        QFile::encodeName(folder + QStringLiteral("/.meeting.json.Linked")).constData()),
              0);

    auto store = openStore();
    EXPECT_TRUE(store->canPersist());
    // Cleaning up after a killed save is routine and leaves no message.
    EXPECT_EQ(store->persistenceError(), std::nullopt);
    EXPECT_EQ(store->entries().size(), 1);
    for (const auto &entry : entries)
        EXPECT_EQ(QFileInfo::exists(entry.path), !entry.removed) << entry.path.toStdString();
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/.meeting.json.Folder")).isDir());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/.meeting.json.Linked")).isSymLink());
}

TEST_F(MeetingStoreTest, AFileTooLargeToReadIsSetAsideLikeAnUnreadableOne)
{
    {
        auto store = openStore();
        store->save(completedMeeting(firstID, 100, 200));
        store->save(completedMeeting(secondID, 300, 400));
    }
    // entries is the count expected after opening. A lost index costs nothing, as both meetings
    // are found again from their folders; a lost record costs that one meeting.
    const struct {
        const char *name;
        QString path;
        QString message;
        qsizetype entries;
    } cases[] = {
        {"index", root + QStringLiteral("/index.json"), indexBackupText, 2},
        {"meeting", recordFile(secondID), meetingBackupText, 1},
    };
    for (const auto &tooLarge : cases) {
        SCOPED_TRACE(tooLarge.name);
        {
            QFile file(tooLarge.path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // Growing the file keeps its first bytes and puts it one byte past the limit, so size
            // is the reason it cannot be read.
            ASSERT_TRUE(file.resize(MeetingFiles::readLimit + 1));
        }
        auto store = openStore();
        EXPECT_TRUE(store->canPersist());
        EXPECT_EQ(store->persistenceError(), tooLarge.message);
        EXPECT_EQ(store->entries().size(), tooLarge.entries);
        const QFileInfo file(tooLarge.path);
        const QStringList backups = namesIn(file.path(), file.fileName() + QStringLiteral(".*.bak"));
        ASSERT_EQ(backups.size(), 1);
        // The backup must have the full size; one cut off at the read limit would lose part of the
        // original.
        EXPECT_EQ(QFileInfo(file.path() + QLatin1Char('/') + backups[0]).size(), MeetingFiles::readLimit + 1);
        EXPECT_EQ(fileMode(file.path() + QLatin1Char('/') + backups[0]), 0600);
        // The extra meeting is deleted again, so the next case starts with the same two meetings.
        EXPECT_NO_THROW(store->save(completedMeeting(thirdID, 500, 600))) << "the library stays writable";
        store->deleteMeeting(thirdID);
    }
    // The oversized record no longer stands under its own name, unlike an unreadable one, which is
    // left in place and reported at each opening. The second meeting is therefore gone without a
    // message.
    auto reopened = openStore();
    EXPECT_EQ(reopened->persistenceError(), std::nullopt) << "a file set aside is not met again";
    EXPECT_EQ(reopened->entries().size(), 1);
}

TEST_F(MeetingStoreTest, DeleteRemovesEveryFolderNamedByTheMeetingsId)
{
    // The lower-case spelling of firstID, where the store itself would use upper case. The test
    // needs a file system that keeps the two apart.
    const QString lower = root + QStringLiteral("/1a000000-0000-4000-8000-000000000001");
    writePlain(lower + QStringLiteral("/meeting.json"), MeetingJson::recordBytes(completedMeeting(firstID, 100, 200)));
    writePlain(lower + QStringLiteral("/you.caf"), "audio");
    {
        auto store = openStore();
        ASSERT_EQ(store->entries().size(), 1);
        // Saving a changed copy must update the record in the lower-case folder. A second folder
        // in the usual spelling would leave two versions of one meeting.
        MeetingRecord changed = *store->record(firstID);
        changed.updatedAt = 300;
        store->save(changed);
        EXPECT_EQ(store->audioPath(firstID, MeetingTrack::you).toStdString(), (lower + "/you.caf").toStdString())
            << "the meeting keeps the folder it was loaded from";
        EXPECT_FALSE(QFileInfo::exists(folderOf(firstID)));
    }
    auto store = openStore();
    EXPECT_EQ(store->record(firstID)->updatedAt, 300);
    // Another store opens the root after this, so a folder left under either spelling would bring
    // the meeting back.
    store->deleteMeeting(firstID);
    EXPECT_FALSE(QFileInfo::exists(lower));
    EXPECT_TRUE(openStore()->entries().isEmpty()) << "the meeting does not come back";
}

TEST_F(MeetingStoreTest, LinkedIndexFailsTheOpeningAndEveryWrite)
{
    // A link is treated more strictly than damaged content: there is no backup and no rebuilt
    // list, and the store stays unusable.
    writePlain(stateDirectory() + QStringLiteral("/elsewhere.json"), "{}");
    QDir().mkpath(root);
    ASSERT_EQ(::symlink(QFile::encodeName(stateDirectory() + QStringLiteral("/elsewhere.json")).constData(),
                        QFile::encodeName(root + QStringLiteral("/index.json")).constData()),
              0);
    auto store = openStore();
    EXPECT_FALSE(store->canPersist());
    // Still true, so a caller does not take a library that could not be opened for an empty one.
    EXPECT_TRUE(store->hasStoredMeetings());
    EXPECT_EQ(store->persistenceError(), openingFailedText);
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_EQ(storeErrorOf([&] { store->save(completedMeeting(firstID, 1, 2)); }),
              MeetingStoreError::Kind::unavailable);
    EXPECT_EQ(storeErrorOf([&] { store->deleteMeeting(firstID); }), MeetingStoreError::Kind::unavailable);
    EXPECT_EQ(storeErrorOf([&] { store->sweepAbandonedAudio(0); }), MeetingStoreError::Kind::unavailable);
    // Even asking for a meeting's folder is refused, together with the calls that write or delete.
    EXPECT_EQ(storeErrorOf([&] { store->directory(firstID); }), MeetingStoreError::Kind::unavailable);
}

TEST_F(MeetingStoreTest, RecoversEveryInterruptedMeetingAndReportsTheFirstFailureLast)
{
    // Five meetings cover the paths of recovery: a cut-off summary, a cut-off recording, one still
    // active, one finished, and one whose start lies after the recovery time.
    MeetingRecord summarizing = completedMeeting(firstID, 1000, 1500);
    summarizing.status = MeetingStatus::summarizing;
    MeetingRecord recording = completedMeeting(secondID, 900, 0);
    recording.endedAt.reset();
    recording.status = MeetingStatus::recording;
    MeetingRecord active = recording;
    active.id = thirdID;
    active.startedAt = 800;
    MeetingRecord done = completedMeeting(meetingUuid("4D000000-0000-4000-8000-000000000004"), 700, 710);
    // Started "in the future" for a clock that was set back; listed first.
    MeetingRecord future = recording;
    future.id = meetingUuid("5E000000-0000-4000-8000-000000000005");
    future.startedAt = 9000;
    future.updatedAt = 9000;
    {
        auto store = openStore();
        for (const MeetingRecord &record : {summarizing, recording, active, done, future})
            store->save(record);
    }
    // A new store knows of no running meeting, so the active one has to be marked before recovery
    // or it would be treated as interrupted.
    auto store = openStore();
    store->markActive(thirdID);
    // The future record's folder cannot take a new file: its save fails.
    const QString blocked = folderOf(future.id) + QStringLiteral("/meeting.json");
    // A folder in place of meeting.json makes this save fail as unsafe. Its start at 9000 is the
    // latest, so the failure comes before the others are handled, and the error may be thrown only
    // after they are done.
    ASSERT_TRUE(QFile::remove(blocked));
    ASSERT_TRUE(QDir().mkdir(blocked));
    EXPECT_EQ(storeErrorOf([&] { store->recoverInterruptedMeetings(2000); }), MeetingStoreError::Kind::unsafePath);

    // A summary cut short leaves the finished meeting as it was before it.
    const MeetingRecord recoveredSummarizing = *store->record(firstID);
    EXPECT_EQ(recoveredSummarizing.status, MeetingStatus::completed);
    EXPECT_EQ(recoveredSummarizing.endedAt, 1500);
    EXPECT_EQ(recoveredSummarizing.updatedAt, 2000);
    EXPECT_EQ(recoveredSummarizing.failureMessage, std::nullopt);
    // The recording had no end, so the recovery time passed in, 2000, becomes its end. The
    // summarizing one above keeps its own 1500.
    EXPECT_EQ(store->record(secondID)->endedAt, 2000) << "records after the failure are recovered too";
    EXPECT_EQ(store->record(thirdID)->status, MeetingStatus::recording);
    EXPECT_EQ(store->record(done.id), done);
    // Once recovered, the meeting no longer counts as in flight, which is what allows the deletion
    // that follows.
    EXPECT_FALSE(store->isInFlight(secondID));
    EXPECT_NO_THROW(store->deleteMeeting(secondID));

    // With the obstacle gone, a second run finishes the one that failed, so recovery can be
    // repeated.
    ASSERT_TRUE(QDir().rmdir(blocked));
    store->recoverInterruptedMeetings(2000);
    EXPECT_EQ(store->record(future.id)->status, MeetingStatus::failed);
    // The later of start and recovery time is used: 9000 rather than 2000. An end of 2000 would
    // make the record invalid.
    EXPECT_EQ(store->record(future.id)->endedAt, 9000) << "ends at its start, not before it";
}

TEST_F(MeetingStoreTest, RecoveryReturnsAnInterruptedSummaryToTheStatusBeforeIt)
{
    MeetingRecord failed = completedMeeting(firstID, 1000, 1500);
    failed.status = MeetingStatus::summarizing;
    // The status to go back to. Where it is unset, as in the test before, an interrupted summary
    // ends as completed.
    failed.statusBeforeSummary = MeetingStatus::failed;
    failed.failureMessage = QStringLiteral("The audio files could not be finished.");
    {
        auto store = openStore();
        store->save(failed);
    }
    auto store = openStore();
    EXPECT_EQ(store->record(firstID)->statusBeforeSummary, MeetingStatus::failed) << "kept on disk";
    store->recoverInterruptedMeetings(2000);
    const MeetingRecord recovered = *store->record(firstID);
    EXPECT_EQ(recovered.status, MeetingStatus::failed);
    // The message belongs to the earlier failure and must outlive the interrupted summary.
    EXPECT_EQ(recovered.failureMessage, QStringLiteral("The audio files could not be finished."));
    EXPECT_EQ(recovered.endedAt, 1500);
    // Cleared once used, as it has meaning only while a summary is running.
    EXPECT_EQ(recovered.statusBeforeSummary, std::nullopt);
}

TEST_F(MeetingStoreTest, DeleteAndRemoveRecordingFollowTheirRules)
{
    auto store = openStore();
    MeetingRecord record = completedMeeting(firstID, 100, 200);
    record.recordingExpiresAt = 5000;
    store->save(record);
    const QString you = store->audioPath(firstID, MeetingTrack::you);
    EXPECT_EQ(you, folderOf(firstID) + QStringLiteral("/you.caf"));
    writePlain(you, "audio");
    writePlain(folderOf(firstID) + QStringLiteral("/others.caf.partial"), "audio");

    EXPECT_NO_THROW(store->removeRecording(thirdID)) << "unknown ids are left alone";
    // Marking is enough to put a meeting in flight, although its stored status is completed. Both
    // removals are refused until it is unmarked.
    store->markActive(firstID);
    EXPECT_EQ(storeErrorOf([&] { store->removeRecording(firstID); }), MeetingStoreError::Kind::inFlight);
    EXPECT_EQ(storeErrorOf([&] { store->deleteMeeting(firstID); }), MeetingStoreError::Kind::inFlight);
    store->markInactive(firstID);
    store->removeRecording(firstID);
    EXPECT_FALSE(QFile::exists(you));
    EXPECT_FALSE(QFile::exists(folderOf(firstID) + QStringLiteral("/others.caf.partial")));
    EXPECT_FALSE(store->record(firstID)->recordingKept);
    EXPECT_EQ(store->record(firstID)->recordingExpiresAt, std::nullopt);
    // Removing the audio also clears its expiry, but it is not an edit of the meeting, so
    // updatedAt keeps the end time of 200.
    EXPECT_EQ(store->record(firstID)->updatedAt, 200);

    // Asking for an audio path prepares the folder even for an id that has no record, so a
    // recording can be written before the first save.
    const QString others = store->audioPath(secondID, MeetingTrack::others);
    EXPECT_TRUE(QFileInfo(folderOf(secondID)).isDir()) << "the folder is made, the file is not";
    EXPECT_FALSE(QFile::exists(others));

    // Backups lie in the meeting's folder and must vanish with it, as they hold the same private
    // text.
    writePlain(folderOf(firstID) + QStringLiteral("/meeting.json.AAAAAAAA-0000-4000-8000-000000000000.bak"), "old");
    store->deleteMeeting(firstID);
    EXPECT_FALSE(QFileInfo::exists(folderOf(firstID)));
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_TRUE(store->hasStoredMeetings()) << "the second meeting's folder is still there";
    // The store remembers deleted ids, so a late save or a request for an audio path cannot bring
    // the folder back.
    EXPECT_EQ(storeErrorOf([&] { store->save(record); }), MeetingStoreError::Kind::deleted);
    EXPECT_EQ(storeErrorOf([&] { store->audioPath(firstID, MeetingTrack::you); }), MeetingStoreError::Kind::deleted);

    // No record was ever saved for this id, yet its folder must go. The index left behind does not
    // count as a stored meeting.
    store->deleteMeeting(secondID);
    EXPECT_FALSE(store->hasStoredMeetings());
    EXPECT_EQ(namesIn(root, QStringLiteral("*")), QStringList{QStringLiteral("index.json")});
}

TEST_F(MeetingStoreTest, DeletionRefusesALinkInsideTheFolderAndKeepsTheRecord)
{
    auto store = openStore();
    store->save(completedMeeting(firstID, 100, 200));
    writePlain(stateDirectory() + QStringLiteral("/precious"), "keep");
    // The link has the name of a recording, which deletion would normally remove.
    ASSERT_EQ(::symlink(QFile::encodeName(stateDirectory() + QStringLiteral("/precious")).constData(),
                        QFile::encodeName(folderOf(firstID) + QStringLiteral("/you.caf")).constData()),
              0);
    EXPECT_EQ(storeErrorOf([&] { store->deleteMeeting(firstID); }), MeetingStoreError::Kind::unsafePath);
    // The failure is reported and the meeting stays listed, so the user can see it and try again.
    EXPECT_EQ(store->persistenceError(),
              QStringLiteral("Some meeting files could not be deleted. Try again after checking file permissions."));
    EXPECT_EQ(store->entries().size(), 1);
    EXPECT_TRUE(QFile::exists(recordFile(firstID))) << "nothing removed before the refusal";
    EXPECT_EQ(*PrivateFiles::read(stateDirectory() + QStringLiteral("/precious")), "keep");
    // The id counts as deleted from the attempt onwards, even though it failed: saves stay refused
    // while the files are still there.
    EXPECT_EQ(storeErrorOf([&] { store->save(completedMeeting(firstID, 100, 200)); }),
              MeetingStoreError::Kind::deleted);
}

TEST_F(MeetingStoreTest, SavedBytesAreTheDeterministicWritersAcrossChangingSaves)
{
    auto store = openStore();
    MeetingRecord record = completedMeeting(firstID, 100, 200);
    // Here and in the failure message the text "segments":[] appears outside the real list. Code
    // that finds the list by searching the bytes would hit the wrong place.
    record.roster.insert(QStringLiteral("segments"), QStringLiteral("\"segments\":[]"));
    record.failureMessage = QStringLiteral("\"segments\":[]");
    for (int index = 0; index < 5; ++index) {
        record.segments.append(
            meetingSegment(QUuid::createUuid(), index, index + 1, QStringLiteral("Segment %1").arg(index)));
        // So far each round just appended. This one also changes the second segment and drops the
        // first, so four become three and reusing the previous save's bytes as a prefix would be
        // wrong.
        if (index == 3) {
            record.segments[1].text = QStringLiteral("Changed \"segments\":[] text");
            record.segments.removeAt(0);
        }
        store->save(record);
        // Encoding the whole record afresh is the reference; whatever way the store takes, its
        // file must match it byte for byte.
        EXPECT_EQ(*PrivateFiles::read(recordFile(firstID)), MeetingJson::recordBytes(record)) << index;
    }
    // Shares a segment id with the first meeting but not the text. Encoded segments remembered by
    // id alone would put the wrong words into this file.
    MeetingRecord other = completedMeeting(secondID, 100, 200);
    other.segments = {record.segments.at(0)};
    other.segments[0].text = QStringLiteral("Same id, other meeting");
    store->save(other);
    EXPECT_EQ(*PrivateFiles::read(recordFile(secondID)), MeetingJson::recordBytes(other));
    // From several segments back to none, the file must again be what a full encoding gives.
    record.segments.clear();
    store->save(record);
    EXPECT_EQ(*PrivateFiles::read(recordFile(firstID)), MeetingJson::recordBytes(record));
}
