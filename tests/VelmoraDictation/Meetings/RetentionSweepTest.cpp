/*
 * Checks which recording files a retention sweep deletes, and when, using a real MeetingStore and
 * real files on disk. A test saves meeting records, puts files with chosen modification times into
 * their folders, runs the sweep with an explicit value for the current time, then compares the
 * returned result, the disk and the records. Two kinds of removal are covered: recordings of known
 * meetings that reach their retention end, and old audio files that no loaded record accounts for.
 * A sweep that fails is judged by the kind of the MeetingStoreError it throws.
 */
#include "MeetingFixtures.h"
#include "Meetings/MeetingStore.h"
#include "Meetings/MeetingStoreError.h"
#include "Meetings/RetentionSweeper.h"
#include "ReferenceDate.h"
#include "StateDirectoryTest.h"
#include "UuidText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace vrell;
using vrell::testing::completedMeeting;
using vrell::testing::meetingUuid;

namespace {

constexpr double day = 86'400;

const QUuid firstID = meetingUuid("1A000000-0000-4000-8000-000000000001");
const QUuid secondID = meetingUuid("2B000000-0000-4000-8000-000000000002");
// Gets files but no saved record in these tests, so its folder stands for audio left behind
// without a meeting.
const QUuid orphanID = meetingUuid("9F000000-0000-4000-8000-000000000009");

// Runs the operation and hands back the kind of a thrown MeetingStoreError. Nullopt means nothing
// was thrown; it compares unequal to a kind, so a missing error fails the expectation. Other
// exception types pass through.
std::optional<MeetingStoreError::Kind> storeErrorOf(const std::function<void()> &operation)
{
    try {
        operation();
    } catch (const MeetingStoreError &error) {
        return error.kind();
    }
    return std::nullopt;
}

} // namespace

class RetentionSweepTest : public vrell::testing::StateDirectoryTest {
protected:
    void SetUp() override
    {
        StateDirectoryTest::SetUp();
        // Whole seconds let putFile stamp a file exactly on a cutoff. A fraction would be cut off
        // by its conversion to time_t and move the file's age across the boundary.
        now = std::floor(ReferenceDate::secondsSinceReference(QDateTime::currentDateTimeUtc()));
        store = std::make_unique<MeetingStore>(QStringLiteral("user-1"), stateDirectory());
    }

    QString folderOf(const QUuid &id) const { return store->rootDirectory() + QLatin1Char('/') + UuidText::format(id); }

    // A file of the meeting's folder last modified `age` seconds before now.
    void putFile(const QUuid &id, const QString &name, double age = 0)
    {
        const QString path = folderOf(id) + QLatin1Char('/') + name;
        ASSERT_TRUE(QDir().mkpath(folderOf(id)));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("audio");
        file.close();
        const double unixSeconds = now - age + double(ReferenceDate::unixSecondsAtReference);
        const timespec times[2] = {{time_t(unixSeconds), 0}, {time_t(unixSeconds), 0}};
        // The time is set after close(), because flushing the written bytes would otherwise
        // refresh it. Given now = 1000 and an age of 60, the file is stamped 940 seconds after the
        // reference date.
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    bool exists(const QUuid &id, const QString &name) const
    {
        // QFileInfo::exists follows links and reports a dangling one as missing, so the link
        // itself is checked as well.
        return QFileInfo::exists(folderOf(id) + QLatin1Char('/') + name)
            || QFileInfo(folderOf(id) + QLatin1Char('/') + name).isSymLink();
    }

    // A finished meeting that kept its recording, ended at `endedAt`.
    void saveKept(const QUuid &id, double endedAt, std::optional<double> expiresAt = std::nullopt)
    {
        MeetingRecord record = completedMeeting(id, endedAt - 3600, endedAt);
        record.recordingExpiresAt = expiresAt;
        store->save(record);
        // Both tracks are stamped with the current time. Their removal by retention therefore
        // depends on the record's dates and not on file age.
        putFile(id, QStringLiteral("you.caf"));
        putFile(id, QStringLiteral("others.caf"));
    }

    double now = 0;
    std::unique_ptr<MeetingStore> store;
};

TEST_F(RetentionSweepTest, RemovesAKeptRecordingExactlyWhenItExpires)
{
    struct Case {
        const char *name;
        int retentionDays;
        double endedBefore;
        // Seconds before now at which the record's own expiry falls. A negative value lies ahead:
        // -1.0 is one second from now.
        std::optional<double> expiresBefore;
        bool removed;
    };
    // Retention is held between 1 and 365 days, and the earlier of its end and the record's expiry
    // decides, with the exact moment counting as reached. With 30 days and a meeting that ended
    // yesterday, retention would last 29 more days, but an expiry at now removes the audio. With 1
    // day and an end 86,399 seconds ago, one second is left.
    const std::vector<Case> cases{
        {"at the retention end", 7, 7 * day, std::nullopt, true},
        {"one second before it", 7, 7 * day - 1, std::nullopt, false},
        {"0 days keep one day", 0, day, std::nullopt, true},
        {"0 days, a second short", 0, day - 1, std::nullopt, false},
        {"negative days keep one day", -3, day - 1, std::nullopt, false},
        {"1000 days keep 365", 1000, 365 * day - 1, std::nullopt, false},
        {"1000 days end at 365", 1000, 365 * day, std::nullopt, true},
        {"earlier expiry reached", 30, day, 0.0, true},
        {"earlier expiry a second ahead", 30, day, -1.0, false},
        {"later expiry waits for the retention end", 1, day - 1, -10 * day, false},
        {"later expiry: removed at the retention end", 1, day, -10 * day, true},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        const QUuid id = QUuid::createUuid();
        saveKept(id, now - item.endedBefore,
                 item.expiresBefore ? std::optional(now - *item.expiresBefore) : std::nullopt);
        const RetentionSweepResult result = RetentionSweeper::sweep(*store, item.retentionDays, now, day);
        EXPECT_EQ(result.removedRecordingIDs.contains(id), item.removed);
        EXPECT_EQ(exists(id, QStringLiteral("you.caf")), !item.removed);
        // The meeting record survives the removal of its audio; just its flag changes.
        EXPECT_EQ(store->record(id)->recordingKept, !item.removed);
        store->deleteMeeting(id);
    }
}

TEST_F(RetentionSweepTest, CountsFromTheStartWithoutAnEndAndSweepsUnkeptLeftovers)
{
    MeetingRecord open = completedMeeting(firstID, now - day, now);
    // With no end, the day of retention runs from the start and is over exactly now. Counted from
    // the end that completedMeeting was given, it would have a full day left.
    open.endedAt.reset();
    open.status = MeetingStatus::failed;
    store->save(open);
    putFile(firstID, QStringLiteral("you.caf"));
    MeetingRecord unkept = completedMeeting(secondID, now - 10, now - 5);
    // A record that kept no recording has no retention to wait for, so its partial file goes
    // although the meeting ended five seconds ago.
    unkept.recordingKept = false;
    store->save(unkept);
    putFile(secondID, QStringLiteral("others.caf.partial"));
    const QUuid cleanID = QUuid::createUuid();
    // Same state as the unkept meeting but without files, so it must not show up among the removed
    // recordings.
    MeetingRecord clean = unkept;
    clean.id = cleanID;
    store->save(clean);

    const RetentionSweepResult result = RetentionSweeper::sweep(*store, 1, now, day);
    // The order matters in this comparison: the meeting with the later start comes first.
    EXPECT_EQ(result.removedRecordingIDs, (QList<QUuid>{secondID, firstID}));
    EXPECT_FALSE(exists(firstID, QStringLiteral("you.caf")));
    EXPECT_FALSE(exists(secondID, QStringLiteral("others.caf.partial")));
    EXPECT_EQ(RetentionSweeper::sweep(*store, 1, now, day), RetentionSweepResult{}) << "nothing more to remove";
}

TEST_F(RetentionSweepTest, LeavesMeetingsInFlight)
{
    MeetingRecord running = completedMeeting(firstID, now - 400 * day, now - 399 * day);
    // At 400 days the recording is past even the longest retention, so the unfinished status is
    // what protects both the track and the temporary file.
    running.status = MeetingStatus::summarizing;
    store->save(running);
    putFile(firstID, QStringLiteral("you.caf"), 400 * day);
    putFile(firstID, QStringLiteral("you.caf.tmp"), 400 * day);
    saveKept(secondID, now - 400 * day);
    // This record is completed and long expired; being marked active in the store is what holds
    // the sweep off.
    store->markActive(secondID);
    EXPECT_EQ(RetentionSweeper::sweep(*store, 1, now, day), RetentionSweepResult{});
    EXPECT_TRUE(exists(firstID, QStringLiteral("you.caf")));
    EXPECT_TRUE(exists(firstID, QStringLiteral("you.caf.tmp")));
    EXPECT_TRUE(exists(secondID, QStringLiteral("you.caf")));
}

TEST_F(RetentionSweepTest, RemovesOldAbandonedAudioOnly)
{
    putFile(orphanID, QStringLiteral("you.caf"), 2 * day);
    putFile(orphanID, QStringLiteral("others.caf"), 60);
    // Exactly one day old, which equals the age passed to the sweep and already counts as
    // abandoned.
    putFile(orphanID, QStringLiteral("take.partial"), day);
    putFile(orphanID, QStringLiteral("notes.txt"), 5 * day);
    ASSERT_TRUE(QDir(folderOf(orphanID)).mkdir(QStringLiteral("x.tmp")));
    const QUuid backedUpID = QUuid::createUuid();
    // The folder has a backup of the meeting file but no loaded record. Its audio must stay, since
    // the meeting could still be restored from that backup.
    putFile(backedUpID, QStringLiteral("meeting.json.AAAAAAAA-0000-4000-8000-000000000000.bak"), 5 * day);
    putFile(backedUpID, QStringLiteral("you.caf"), 5 * day);
    saveKept(firstID, now - 10);
    // Overwrites the fresh track with one old enough to count as abandoned, so that its survival
    // shows the loaded record protecting it. The temporary file below gets no such protection.
    putFile(firstID, QStringLiteral("you.caf"), 5 * day);
    putFile(firstID, QStringLiteral("you.caf.tmp"), 5 * day);

    const RetentionSweepResult result = RetentionSweeper::sweep(*store, 30, now, day);
    EXPECT_TRUE(result.removedRecordingIDs.isEmpty());
    // The three are the orphan's you.caf and take.partial, and the temporary file of the saved
    // meeting.
    EXPECT_EQ(result.removedAbandonedFileCount, 3);
    EXPECT_FALSE(exists(orphanID, QStringLiteral("you.caf")));
    EXPECT_TRUE(exists(orphanID, QStringLiteral("others.caf"))) << "a minute old";
    EXPECT_FALSE(exists(orphanID, QStringLiteral("take.partial"))) << "exactly at the cutoff";
    EXPECT_TRUE(exists(orphanID, QStringLiteral("notes.txt")));
    EXPECT_TRUE(exists(orphanID, QStringLiteral("x.tmp")));
    EXPECT_TRUE(exists(backedUpID, QStringLiteral("you.caf"))) << "stays with its meeting file's backup";
    EXPECT_TRUE(exists(firstID, QStringLiteral("you.caf"))) << "a loaded record's tracks are retention's";
    EXPECT_FALSE(exists(firstID, QStringLiteral("you.caf.tmp")));
    EXPECT_TRUE(QFileInfo(folderOf(orphanID)).isDir()) << "folders stay";
}

TEST_F(RetentionSweepTest, AbandonedAgeIsClampedAndDefaultsToOneDay)
{
    struct Case {
        const char *name;
        double abandonedAfter;
        double age;
        bool removed;
    };
    // An age equal to the limit is removed and one second less is kept. A limit of -5 takes a file
    // stamped exactly now, while a limit that is not finite falls back to one day: 86,399 seconds
    // stays and 86,400 goes.
    const std::vector<Case> cases{
        {"an hour: at the cutoff", 3600, 3600, true},
        {"an hour: younger", 3600, 3599, false},
        {"negative: now itself", -5, 0, true},
        {"not a number: one day", std::numeric_limits<double>::quiet_NaN(), day - 1, false},
        {"infinite: one day", std::numeric_limits<double>::infinity(), day, true},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        putFile(orphanID, QStringLiteral("you.caf"), item.age);
        EXPECT_EQ(RetentionSweeper::sweep(*store, 1, now, item.abandonedAfter).removedAbandonedFileCount,
                  item.removed ? 1 : 0);
        QFile::remove(folderOf(orphanID) + QStringLiteral("/you.caf"));
    }
}

TEST_F(RetentionSweepTest, ALinkedOrphanTrackStopsTheAbandonedSweep)
{
    // The link target is old, but its name is not that of a track, so the sweep has no reason of
    // its own to touch it.
    putFile(firstID, QStringLiteral("elsewhere"), 5 * day);
    const QByteArray target = QFile::encodeName(folderOf(firstID) + QStringLiteral("/elsewhere"));
    saveKept(secondID, now);
    QFile::remove(folderOf(secondID) + QStringLiteral("/you.caf"));
    ASSERT_EQ(
        ::symlink(target.constData(), QFile::encodeName(folderOf(secondID) + QStringLiteral("/you.caf")).constData()),
        0);
    EXPECT_NO_THROW(RetentionSweeper::sweep(*store, 30, now, day)) << "a loaded record's track is no candidate";

    ASSERT_TRUE(QDir().mkpath(folderOf(orphanID)));
    ASSERT_EQ(
        ::symlink(target.constData(), QFile::encodeName(folderOf(orphanID) + QStringLiteral("/you.caf")).constData()),
        0);
    // In a folder without a record the link is a candidate for removal, and the sweep throws
    // instead of deleting it. Both link and target are still there afterwards.
    EXPECT_EQ(storeErrorOf([&] { RetentionSweeper::sweep(*store, 30, now, day); }),
              MeetingStoreError::Kind::unsafePath);
    EXPECT_TRUE(exists(firstID, QStringLiteral("elsewhere")));
    EXPECT_TRUE(exists(orphanID, QStringLiteral("you.caf")));
}

TEST_F(RetentionSweepTest, OneBadMeetingDoesNotKeepTheOthersExpiredAudio)
{
    // Listed first (the latest start), its folder holds a folder where a
    // track belongs, so its recording cannot be removed.
    saveKept(firstID, now - 10 * day);
    QFile::remove(folderOf(firstID) + QStringLiteral("/others.caf"));
    ASSERT_TRUE(QDir(folderOf(firstID)).mkdir(QStringLiteral("others.caf")));
    // Starts earlier than the broken meeting and so comes after it in the sweep, which shows that
    // the failure does not end the loop.
    saveKept(secondID, now - 20 * day);
    putFile(orphanID, QStringLiteral("you.caf"), 2 * day);

    EXPECT_EQ(storeErrorOf([&] { RetentionSweeper::sweep(*store, 1, now, day); }), MeetingStoreError::Kind::unsafePath);
    EXPECT_FALSE(exists(secondID, QStringLiteral("you.caf")));
    EXPECT_FALSE(store->record(secondID)->recordingKept);
    EXPECT_FALSE(exists(orphanID, QStringLiteral("you.caf"))) << "the abandoned sweep still ran";
    // The flag stays set because the removal failed, so the record still tells that there is a
    // recording to remove.
    EXPECT_TRUE(store->record(firstID)->recordingKept);
}

TEST_F(RetentionSweepTest, ArtifactsAndAnUnavailableStore)
{
    EXPECT_FALSE(store->hasRecordingArtifacts(orphanID));
    // A directory under a track's name counts as an artifact too, although it holds no audio.
    ASSERT_TRUE(QDir().mkpath(folderOf(orphanID) + QStringLiteral("/you.caf")));
    EXPECT_TRUE(store->hasRecordingArtifacts(orphanID));

    putFile(firstID, QStringLiteral("placeholder"));
    ASSERT_TRUE(QDir(folderOf(firstID)).removeRecursively());
    // A plain file now occupies the path where the meeting's folder belongs.
    QFile stray(folderOf(firstID));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    // A new store over the same directory meets the stray file, cannot persist, and makes the
    // sweep fail as a whole instead of working on a partial view.
    store = std::make_unique<MeetingStore>(QStringLiteral("user-1"), stateDirectory());
    EXPECT_FALSE(store->canPersist());
    EXPECT_EQ(storeErrorOf([&] { RetentionSweeper::sweep(*store, 30, now, day); }),
              MeetingStoreError::Kind::unavailable);
}
