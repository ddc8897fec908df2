#include "FileModes.h"
#include "FolderSnapshot.h"
#include "FolderSwapper.h"
#include "MeetingFixtures.h"
#include "Meetings/MeetingFiles.h"
#include "Meetings/MeetingStore.h"
#include "StateDirectoryTest.h"
#include "WaitScale.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace vrell;
using vrell::testing::completedMeeting;
using vrell::testing::folderSnapshot;
using vrell::testing::FolderSwapper;
using vrell::testing::meetingUuid;

namespace {

const QString folderName = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000A");
// A sanitizer build, several times slower, tries fewer times.
const int rounds = int(400 / vrell::testing::buildSlowdown());
constexpr int filesPerKind = 12;

QStringList meetingNames()
{
    // No "meeting.json": the sweep takes the audio of a folder without one.
    QStringList names{QStringLiteral("you.caf"), QStringLiteral("others.caf")};
    for (int index = 0; index < filesPerKind; ++index) {
        names.append(QStringLiteral("take-%1.partial").arg(index));
        names.append(QStringLiteral("take-%1.tmp").arg(index));
        names.append(QStringLiteral(".meeting.json.Tmp%1a").arg(index, 2, 10, QLatin1Char('0')));
    }
    return names;
}

void writeFiles(const QString &folder, const QByteArray &bytes)
{
    for (const QString &name : meetingNames()) {
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
}

QStringList damagedOutside(const QString &outside)
{
    QStringList damaged;
    for (const QString &name : meetingNames()) {
        QFile file(outside + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != "outside")
            damaged.append(name);
    }
    return damaged;
}

void writeTracks(const QString &folder, const QByteArray &bytes)
{
    for (const char *name : {"meeting.json", "you.caf", "others.caf"}) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
}

// A removal of the library, prepared before the swapping starts.
struct Removal {
    const char *name;
    std::function<std::function<void()>(const QString &folder, const QString &root)> prepare;
};

} // namespace

class MeetingFileRaceTest : public vrell::testing::StateDirectoryTest { };

// Every removal of the library walks down from the root through descriptors,
// so a meeting folder exchanged for a link to another folder between a check
// and a removal leads nothing out of the library, however often it is tried.
TEST_F(MeetingFileRaceTest, AFolderSwappedForALinkLeadsNoRemovalOutsideTheLibrary)
{
    const QString root = stateDirectory() + QStringLiteral("/Accounts/key/Meetings");
    const QString folder = root + QLatin1Char('/') + folderName;
    const QString outside = stateDirectory() + QStringLiteral("/Documents");
    const QString link = stateDirectory() + QStringLiteral("/swap-link");
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QFile::link(outside, link));
    writeFiles(outside, "outside");

    const Removal removals[] = {
        {"delete",
         [](const QString &folder, const QString &root) {
             return [=] {
                 MeetingFiles::validateTree(folder, root);
                 MeetingFiles::removeTree(folder, root);
             };
         }},
        {"remove recording",
         [](const QString &folder, const QString &root) { return [=] { MeetingFiles::removeAudio(folder, root); }; }},
        {"abandoned-audio sweep",
         [](const QString &, const QString &root) {
             const auto store = std::make_shared<MeetingStore>(root);
             return [store] { store->sweepAbandonedAudio(1e12); };
         }},
        {"stale temporaries",
         [](const QString &folder, const QString &root) {
             return [=] { MeetingFiles::removeStaleTemporaries(folder, root, [](const QString &) { return true; }); };
         }},
    };
    for (const Removal &removal : removals) {
        for (int round = 0; round < rounds; ++round) {
            ASSERT_TRUE(QFileInfo(link).isSymLink());
            ASSERT_FALSE(QFileInfo(folder).isSymLink());
            QDir(folder).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(folder));
            writeFiles(folder, "meeting");
            const std::function<void()> remove = removal.prepare(folder, root);
            {
                FolderSwapper swapper(folder, link);
                try {
                    remove();
                } catch (const std::exception &) {
                    // Refusals and vanished items are expected while swapping.
                }
            }
            if (const QStringList damaged = damagedOutside(outside); !damaged.isEmpty()) {
                ADD_FAILURE() << removal.name << ", round " << round << ": removed outside the library "
                              << damaged.join(QLatin1Char(' ')).toStdString();
                writeFiles(outside, "outside");
                break;
            }
        }
    }
}

// A save checks the meeting's path and then creates, writes and renames
// through descriptors of the folders it checked, so a meeting folder
// exchanged for a link to another folder meanwhile leads no write, no
// temporary file and no change of mode out of the library; nor does the
// save that removing a recording makes after its removal.
TEST_F(MeetingFileRaceTest, AFolderSwappedForALinkLeadsNoSaveOutsideTheLibrary)
{
    const QString root = stateDirectory() + QStringLiteral("/Accounts/key/Meetings");
    const QUuid id = meetingUuid("0A1B2C3D-0000-4000-8000-00000000000A");
    const QString folder = root + QLatin1Char('/') + folderName;
    const QString outside = stateDirectory() + QStringLiteral("/Documents");
    const QString link = stateDirectory() + QStringLiteral("/swap-link");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QFile::link(outside, link));
    writeTracks(outside, "outside");
    ASSERT_TRUE(QFile::setPermissions(outside, QFileDevice::Permissions(0x7755)));
    const auto untouched = folderSnapshot(outside);

    MeetingStore store(root);
    MeetingRecord record = completedMeeting(id, 100, 200);
    store.save(record);
    constexpr int savesPerTrial = 4;
    const int trials = int(1500 / vrell::testing::buildSlowdown());
    int changedOutside = 0;
    for (int trial = 0; trial < trials; ++trial) {
        ASSERT_TRUE(QFileInfo(link).isSymLink());
        ASSERT_FALSE(QFileInfo(folder).isSymLink());
        ASSERT_NO_FATAL_FAILURE(writeTracks(folder, "meeting"));
        {
            FolderSwapper swapper(folder, link);
            for (int save = 0; save < savesPerTrial; ++save) {
                record.updatedAt += 1;
                try {
                    store.save(record);
                } catch (const std::exception &) {
                    // Refusals are expected while swapping.
                }
            }
            try {
                store.removeRecording(id);
            } catch (const std::exception &) {
            }
        }
        if (folderSnapshot(outside) != untouched) {
            ++changedOutside;
            QDir(outside).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(outside));
            writeTracks(outside, "outside");
            ASSERT_TRUE(QFile::setPermissions(outside, QFileDevice::Permissions(0x7755)));
        }
    }
    EXPECT_EQ(changedOutside, 0) << "of " << trials << " trials";
    record.updatedAt += 1;
    EXPECT_NO_THROW(store.save(record)) << "the library still saves once left alone";
}
