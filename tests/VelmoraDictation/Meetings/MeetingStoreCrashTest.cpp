/*
 * Kills a process while it saves a growing meeting and checks that what remains on disk is whole.
 * The test binary plays both parts: the parent starts a second copy of itself, filtered to this
 * same test, and an environment variable sends that copy into an endless save loop. The parent
 * reads the record while it is being replaced, kills the child after enough saves, then opens a
 * store on the same root to see what it recovers and cleans up.
 */
#include "JsonReader.h"
#include "MeetingFixtures.h"
#include "Meetings/MeetingJson.h"
#include "Meetings/MeetingStore.h"
#include "PrivateFiles.h"
#include "StateDirectoryTest.h"
#include "WaitForEvent.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

using namespace vrell;
using vrell::testing::completedMeeting;
using vrell::testing::meetingSegment;
using vrell::testing::meetingUuid;

namespace {

// Being set at all marks the process as the child; the value carries the meetings root it must
// write to.
const char *childRootVariable = "VRELL_TEST_MEETING_SAVE_LOOP_ROOT";
const QUuid meetingID = meetingUuid("7A000000-0000-4000-8000-000000000007");

// The child's part: a running meeting saved at every new segment, until the
// parent kills the process.
[[noreturn]] void saveSegmentsForever(const QString &root)
{
    MeetingStore store(root);
    MeetingRecord record = completedMeeting(meetingID, 1000, 1000);
    // No end and a recording status leave the meeting as an interrupted one, which the recovery at
    // the end of the test needs.
    record.endedAt.reset();
    record.status = MeetingStatus::recording;
    for (int index = 0;; ++index) {
        record.segments.append(meetingSegment(QUuid::createUuid(), index, index + 0.5,
                                              QStringLiteral("Segment number %1 of a long meeting").arg(index)));
        record.updatedAt = 1000 + index;
        store.save(record);
    }
}

// 0 means there is no record yet and -1 that it could not be read or decoded, so the caller can
// wait on the first and fail on the second.
int savedSegmentCount(const QString &recordPath)
{
    try {
        const auto bytes = PrivateFiles::read(recordPath);
        return bytes ? int(MeetingJson::recordFromBytes(*bytes).segments.size()) : 0;
    } catch (const std::exception &) {
        return -1;
    }
}

} // namespace

class MeetingStoreCrashTest : public vrell::testing::StateDirectoryTest { };

TEST_F(MeetingStoreCrashTest, EveryRecordStaysReadableWhenTheSavingProcessIsKilled)
{
    // Must stay the first statement: the child runs this same test and would otherwise start a
    // child of its own.
    if (qEnvironmentVariableIsSet(childRootVariable))
        saveSegmentsForever(qEnvironmentVariable(childRootVariable));

    const QString root = stateDirectory() + QStringLiteral("/Accounts/key/Meetings");
    const QString recordPath = root + QStringLiteral("/7A000000-0000-4000-8000-000000000007/meeting.json");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childRootVariable), root);
    // The child is killed before it can remove its own temporary folder:
    // it makes it inside this test's, which is removed.
    environment.insert(QStringLiteral("TMPDIR"), temporaryPath(QStringLiteral("child")));
    QDir().mkpath(temporaryPath(QStringLiteral("child")));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=MeetingStoreCrashTest.EveryRecordStaysReadableWhenTheSavingProcessIsKilled")});
    ASSERT_TRUE(child.waitForStarted(vrell::testing::scaledMilliseconds(30'000)));
    int lastCount = 0;
    EXPECT_TRUE(vrell::testing::waitWithin(
        [&] {
            // Sampled while the child is replacing the file, so each look is a chance to catch an
            // incomplete write. The goal of 200 puts many saves behind the kill.
            const int count = savedSegmentCount(recordPath);
            EXPECT_GE(count, 0) << "a reader never meets a half-written record";
            lastCount = std::max(lastCount, count);
            return count >= 200;
        },
        60'000));
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(vrell::testing::scaledMilliseconds(30'000)));
    // Confirms that the child died by the signal and had not ended on its own, for instance after
    // a failed save.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    MeetingStore store(root);
    EXPECT_TRUE(store.canPersist());
    EXPECT_EQ(store.persistenceError(), std::nullopt);
    ASSERT_EQ(store.entries().size(), 1);
    // At least, not exactly: the child may have finished more saves between the last sample and
    // the kill.
    EXPECT_GE(store.record(meetingID)->segments.size(), lastCount);
    const JsonReader index = JsonReader::parseObject(*PrivateFiles::read(root + QStringLiteral("/index.json")));
    EXPECT_EQ(index.integer(QStringLiteral("version")), 1);
    EXPECT_EQ(index.array(QStringLiteral("entries")).size(), 1) << "no temporary file shows as a meeting";
    // Hidden entries too: a save's temporary file left by the kill is gone.
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("7A000000-0000-4000-8000-000000000007"), QStringLiteral("index.json")}));
    // The meeting's folder is checked as well as the root, since a save writes a file in each.
    EXPECT_EQ(QDir(QFileInfo(recordPath).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("meeting.json")});

    // The loop never ended the meeting, so recovery must turn its recording status into failed.
    store.recoverInterruptedMeetings(5000);
    EXPECT_EQ(store.record(meetingID)->status, MeetingStatus::failed);
}
