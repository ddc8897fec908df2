/*
 * Runs HistoryStore against real files and checks three things together: the entries in memory,
 * the bytes and modes on disk, and the message in persistenceError. Opening a store reads the file
 * and may back it up or remove leftovers, append and trim change the list, and clear deletes what
 * is stored. Tests call flush before they look at saved content, and often open a second store on
 * the same path to see what a restart would load. Two tests exchange the folder for a link while
 * the store works, to show that nothing outside the folder changes.
 */
#include "Support/HistoryStore.h"
#include "FileModes.h"
#include "FolderSnapshot.h"
#include "FolderSwapper.h"
#include "JsonReader.h"
#include "KilledSave.h"
#include "PrivateFiles.h"
#include "StateDirectoryTest.h"
#include "UuidText.h"
#include "WaitScale.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUuid>

using namespace vrell;
using vrell::testing::fileMode;
using vrell::testing::folderSnapshot;
using vrell::testing::FolderSwapper;
using vrell::testing::leaveKilledSave;

namespace {

// Expected when the store could copy the unreadable file aside. After that it may save over the
// original, unlike the case of keptMessage, where the original must stay as it is. The texts are
// compared whole, so a change of wording in the store has to be made here too.
const QString backupMessage = QStringLiteral(
    "An unreadable history file was preserved as a backup. Clear all history also removes this backup.");
const QString keptMessage = QStringLiteral("History could not be read or backed up. The original file has been kept.");
// Two causes joined by a semicolon in one sentence: when the folder itself is refused, neither the
// file can be removed nor the backups listed.
const QString clearRefused = QStringLiteral(
    "Some history could not be deleted: a history file could not be removed; backups could not be inspected. Try "
    "again after checking file permissions.");

// The duration and the date are fixed, so entries differ only in their text and raw text, and
// order in the list can come only from the order of the appends.
HistoryEntry entry(const QString &text, std::optional<QString> raw = std::nullopt)
{
    return HistoryEntry::make(text, raw, 1.5, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
}

} // namespace

// The listings below go to the disk on each call, so a test can compare them before and after a
// step of the store.
class HistoryStoreTest : public vrell::testing::StateDirectoryTest {
protected:
    QString historyPath() const { return stateDirectory() + QStringLiteral("/history.json"); }
    // A backup of `file` named as the store names the ones it keeps.
    static QString ourBackupOf(const QString &file)
    {
        return file + QLatin1Char('.') + UuidText::format(QUuid::createUuid()) + QStringLiteral(".bak");
    }
    // The pattern is wider than the names the store gives its backups: it also matches a user's
    // copy such as "history.json.bak", and directories. Tests that need only the store's own have
    // to subtract the others.
    QStringList backups() const
    {
        return QDir(stateDirectory()).entryList({QStringLiteral("history.json*.bak")}, QDir::AllEntries | QDir::Hidden);
    }
    // The names begin with a dot, so without QDir::Hidden the list would be empty and the checks
    // on leftovers would prove nothing.
    QStringList leftoverSaves() const
    {
        return QDir(stateDirectory()).entryList({QStringLiteral("*.vrell-save")}, QDir::AllEntries | QDir::Hidden);
    }
    // Puts content on disk without going through a store. It has to run before the store under
    // test is constructed, because the tests look at what the constructor makes of the file.
    void writeHistory(const QByteArray &bytes)
    {
        QDir().mkpath(stateDirectory());
        PrivateFiles::writeAtomically(historyPath(), bytes);
    }
};

// Covers the round trip: three appends, a flush, then a second store on the same path that must
// load the same three entries in the same order.
TEST_F(HistoryStoreTest, AppendsNewestFirstAndReloads)
{
    {
        HistoryStore store(historyPath());
        // A missing file is a normal first start: no stored history and no error either.
        EXPECT_FALSE(store.hasStoredHistory());
        EXPECT_EQ(store.persistenceError(), std::nullopt);
        store.append(entry(QStringLiteral("one")), 100);
        // The raw text equals the text here, so it is expected to be left out of the file. The
        // list is newest first, which puts "Three." at index 0, "two" at 1 and "one" at 2; the
        // checks on the stored array below rely on that.
        store.append(entry(QStringLiteral("two"), QStringLiteral("two")), 100);
        store.append(entry(QStringLiteral("Three."), QStringLiteral("three")), 100);
        store.flush();
        EXPECT_EQ(store.entries().first().text, QStringLiteral("Three."));
    }
    EXPECT_EQ(fileMode(historyPath()), 0600);
    EXPECT_EQ(fileMode(stateDirectory()), 0700);
    const QJsonArray stored = JsonReader::parseArray(*PrivateFiles::read(historyPath()));
    EXPECT_FALSE(stored.at(1).toObject().contains(QStringLiteral("rawText")));
    EXPECT_EQ(stored.at(0).toObject().value(QStringLiteral("rawText")).toString(), QStringLiteral("three"));
    EXPECT_FALSE(PrivateFiles::read(historyPath())->contains('\n')) << "compact";

    HistoryStore reloaded(historyPath());
    ASSERT_EQ(reloaded.entries().size(), 3);
    EXPECT_EQ(reloaded.entries().at(2).text, QStringLiteral("one"));
    EXPECT_TRUE(reloaded.hasStoredHistory());
}

// Each append carries its own limit, and the store also has a ceiling of its own, maximumEntries,
// that a higher limit can't lift. Limits of zero or below leave an empty list.
TEST_F(HistoryStoreTest, LimitsCapTheList)
{
    HistoryStore store(historyPath());
    store.append(entry(QStringLiteral("a")), 2);
    store.append(entry(QStringLiteral("b")), 2);
    store.append(entry(QStringLiteral("c")), 2);
    EXPECT_EQ(store.entries().size(), 2);
    // With a limit of 2, the third append drops the oldest entry, "a", and leaves "c", "b".
    EXPECT_EQ(store.entries().last().text, QStringLiteral("b"));
    {
        // A list one short of the most kept, then more appends than fit
        // under a higher limit: each append writes the whole list, so the
        // list is stored once rather than grown an append at a time.
        store.flush();
        QList<HistoryEntry> stored;
        for (int i = 0; i < HistoryStore::maximumEntries - 1; ++i)
            stored.append(entry(QStringLiteral("stored %1").arg(i)));
        writeHistory(HistoryEntry::encodeList(stored));
        HistoryStore full(historyPath());
        ASSERT_EQ(full.entries().size(), HistoryStore::maximumEntries - 1);
        for (int i = 0; i < 5; ++i)
            full.append(entry(QString::number(i)), 5000);
        EXPECT_EQ(full.entries().size(), HistoryStore::maximumEntries);
        EXPECT_EQ(full.entries().first().text, QStringLiteral("4"));
        // With M for maximumEntries, the file holds "stored 0" to "stored M-2". Five appends make
        // M + 4 entries, so the four oldest go, M-2 down to M-5, and "stored M-6" is now the last.
        EXPECT_EQ(full.entries().last().text, QStringLiteral("stored %1").arg(HistoryStore::maximumEntries - 6));
        full.flush();
    }
    HistoryStore reopened(historyPath());
    EXPECT_EQ(reopened.entries().size(), HistoryStore::maximumEntries);
    // A negative limit counts as zero. The first store still holds "c" and "b" from before, and
    // its save replaces the long list that the other store wrote. The emptied history is stored as
    // an empty array, not by removing the file.
    store.trim(-3);
    store.flush();
    EXPECT_TRUE(store.entries().isEmpty());
    EXPECT_EQ(*PrivateFiles::read(historyPath()), QByteArray("[]"));

    HistoryStore untouched(temporaryPath(QStringLiteral("other/history.json")));
    // Nothing was stored and nothing is kept, so the store has no reason to create a file, unlike
    // the trim above, which had to replace an existing one.
    untouched.append(entry(QStringLiteral("x")), 0);
    untouched.flush();
    EXPECT_TRUE(untouched.entries().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(temporaryPath(QStringLiteral("other/history.json"))));
}

// An unreadable file is copied aside first and replaced only by a later save, so its content is on
// disk at every point.
TEST_F(HistoryStoreTest, MalformedFileIsBackedUpThenReplaced)
{
    // This is valid JSON that still doesn't decode as a history, so the test covers entries of the
    // wrong shape as well as broken syntax.
    const QByteArray malformed = R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","date":1,"text":"a"}])";
    writeHistory(malformed);
    HistoryStore store(historyPath());
    EXPECT_TRUE(store.entries().isEmpty());
    EXPECT_EQ(store.persistenceError(), backupMessage);
    ASSERT_EQ(backups().size(), 1);
    const QString backup = stateDirectory() + QLatin1Char('/') + backups().first();
    EXPECT_EQ(*PrivateFiles::read(backup), malformed);
    EXPECT_EQ(fileMode(backup), 0600);
    {
        // The original is still in place, as nothing has been saved yet, so a second opening meets
        // the same bytes. It has to report them again without adding another copy.
        const HistoryStore reopened(historyPath());
        EXPECT_EQ(reopened.persistenceError(), backupMessage);
        EXPECT_EQ(backups().size(), 1) << "the same unreadable file is backed up once, not at every start";
    }

    // With the backup made, saving is allowed again: the file now decodes to the one new entry.
    store.append(entry(QStringLiteral("new")), 10);
    store.flush();
    EXPECT_EQ(HistoryEntry::decodeList(*PrivateFiles::read(historyPath())).size(), 1);
}

// When the file can be neither read nor backed up, the store goes on in memory only. Any save here
// would destroy the one copy there is.
TEST_F(HistoryStoreTest, UnreadableFileIsKeptAndNeverOverwritten)
{
    for (const bool symlink : {true, false}) {
        const QString target = temporaryPath(QStringLiteral("target.json"));
        PrivateFiles::writeAtomically(target, "[]");
        QDir().mkpath(stateDirectory());
        // On the second pass this removes the link left by the first, not its target, so the large
        // file is written at the path itself.
        QFile::remove(historyPath());
        if (symlink)
            ASSERT_TRUE(QFile::link(target, historyPath()));
        else
            PrivateFiles::writeAtomically(historyPath(), QByteArray(65 * 1024 * 1024, ' '));

        HistoryStore store(historyPath());
        EXPECT_EQ(store.persistenceError(), keptMessage);
        EXPECT_TRUE(store.hasStoredHistory());
        store.append(entry(QStringLiteral("kept in memory")), 10);
        store.flush();
        EXPECT_EQ(store.entries().size(), 1);
        // A save that followed the link would have changed the target, and one that replaced the
        // link would fail the isSymLink check below.
        EXPECT_EQ(*PrivateFiles::read(target), QByteArray("[]"));
        if (symlink)
            EXPECT_TRUE(QFileInfo(historyPath()).isSymLink());
        else
            EXPECT_EQ(QFileInfo(historyPath()).size(), 65 * 1024 * 1024);
    }
}

// A backup still holds dictations, so it counts as stored history even with no history file beside
// it. It isn't an error by itself, as the current history was never unreadable.
TEST_F(HistoryStoreTest, OnlyABackupCountsAsStoredHistory)
{
    QDir().mkpath(stateDirectory());
    PrivateFiles::writeAtomically(ourBackupOf(historyPath()), "old");
    HistoryStore store(historyPath());
    EXPECT_TRUE(store.hasStoredHistory());
    EXPECT_EQ(store.persistenceError(), std::nullopt);
}

// Opening the unreadable file makes a backup and sets an error, so clear has three things to undo
// here: the file, its backup and the message.
TEST_F(HistoryStoreTest, ClearRemovesFileAndBackups)
{
    writeHistory("not json");
    HistoryStore store(historyPath());
    store.append(entry(QStringLiteral("a")), 10);
    store.clear();
    EXPECT_TRUE(store.entries().isEmpty());
    EXPECT_FALSE(store.hasStoredHistory());
    EXPECT_EQ(store.persistenceError(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(historyPath()));
    EXPECT_TRUE(backups().isEmpty());
}

// Clear all removes the backups the store kept, named "<file>.<UUID>.bak",
// and none of the user's own copies, however alike their names.
TEST_F(HistoryStoreTest, ClearKeepsTheUsersOwnCopiesOfTheHistory)
{
    const QString uuid = UuidText::format(QUuid::createUuid());
    // Each name misses the store's pattern in one way: no UUID, nothing between the dots, a
    // lower-case UUID, a second ".bak", braces around the UUID, or an empty part. All six match
    // the pattern in backups(), so with the store's own copy that list has seven names.
    const QStringList usersOwn{QStringLiteral("history.json.before-upgrade.bak"),
                               QStringLiteral("history.json.bak"),
                               QStringLiteral("history.json.") + uuid.toLower() + QStringLiteral(".bak"),
                               QStringLiteral("history.json.") + uuid + QStringLiteral(".bak.bak"),
                               QStringLiteral("history.json.{") + uuid + QStringLiteral("}.bak"),
                               QStringLiteral("history.json..bak")};
    writeHistory("not json");
    for (const QString &name : usersOwn)
        PrivateFiles::writeAtomically(stateDirectory() + QLatin1Char('/') + name, name.toUtf8());
    HistoryStore store(historyPath());
    ASSERT_EQ(store.persistenceError(), backupMessage);
    ASSERT_EQ(backups().size(), usersOwn.size() + 1) << "the unreadable file was kept as one of ours";

    store.clear();
    EXPECT_EQ(store.persistenceError(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(historyPath()));
    EXPECT_EQ(backups().size(), usersOwn.size()) << "our own backup went";
    for (const QString &name : usersOwn)
        EXPECT_EQ(PrivateFiles::read(stateDirectory() + QLatin1Char('/') + name), name.toUtf8()) << name.toStdString();
    EXPECT_FALSE(HistoryStore(historyPath()).hasStoredHistory()) << "a user's copy is no stored history";
}

// A directory that bears a backup's name isn't deleted, since its content can't be the store's.
// The clear then counts as failed, and the entries stay in memory so that the user sees that
// history remains.
TEST_F(HistoryStoreTest, ClearLeavesUnexpectedDirectoryAndReports)
{
    HistoryStore store(historyPath());
    store.append(entry(QStringLiteral("a")), 10);
    const QString directory = ourBackupOf(historyPath());
    QDir().mkpath(directory);
    store.clear();
    EXPECT_EQ(store.entries().size(), 1);
    EXPECT_TRUE(store.hasStoredHistory());
    EXPECT_EQ(store.persistenceError(),
              QStringLiteral("Some history could not be deleted: an unexpected directory was left in place. Try again "
                             "after checking file permissions."));
    EXPECT_TRUE(QFileInfo(directory).isDir());
    // After a failed clear even a new entry must not reach the disk, or the store would put back
    // what the user asked to delete.
    store.append(entry(QStringLiteral("b")), 10);
    store.flush();
    EXPECT_FALSE(QFileInfo::exists(historyPath())) << "nothing is written after a failed clear";
}

// A clear makes an earlier save failure irrelevant, so its message must not come up afterwards. A
// failure after the clear must still be shown.
TEST_F(HistoryStoreTest, WriteFailureBeforeClearIsNotShownAfterIt)
{
    const QString saveFailed = QStringLiteral(
        "History could not be saved. Copy any text you want to keep before quitting.");
    const QString directory = temporaryPath(QStringLiteral("blocked"));
    HistoryStore store(directory + QStringLiteral("/history.json"));
    // Puts a regular file where the folder belongs, so a save can't create the history file below
    // it.
    const auto block = [&] {
        QDir(directory).removeRecursively();
        PrivateFiles::writeAtomically(directory, "file in the way");
    };
    block();
    store.append(entry(QStringLiteral("a")), 10);
    store.flush();
    // Takes the obstacle away so that the clear itself can succeed; otherwise its own failure
    // would hide the message under test.
    QFile::remove(directory);
    store.clear();
    // Runs what is queued on this thread, so that a late report of the failed save would show
    // itself before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(store.persistenceError(), std::nullopt);

    block();
    store.append(entry(QStringLiteral("b")), 10);
    store.flush();
    QCoreApplication::processEvents();
    EXPECT_EQ(store.persistenceError(), saveFailed);
    EXPECT_EQ(store.entries().size(), 1);
}

// A save opens the history's folder from the state directory down without
// following a link at any level: an account's folder that is a link, or one
// exchanged for a link to another folder between the check and the save,
// leads no write, no temporary file and no change of mode outside.
TEST_F(HistoryStoreTest, AFolderThatIsOrBecomesALinkLeadsNoSaveOutside)
{
    const QString outside = temporaryPath(QStringLiteral("Documents"));
    // Answers false if the file can't be opened or fewer than the 7 bytes of "outside" are
    // written, so a bad setup stops the test instead of passing as an untouched folder.
    const auto fillOutside = [&] {
        QDir(outside).removeRecursively();
        QDir().mkpath(outside);
        QFile theirs(outside + QStringLiteral("/history.json"));
        return theirs.open(QIODevice::WriteOnly) && theirs.write("outside") == 7;
    };
    ASSERT_TRUE(fillOutside());
    const auto untouched = folderSnapshot(outside);
    const QString folder = stateDirectory() + QStringLiteral("/Accounts/key");
    ASSERT_TRUE(QDir().mkpath(stateDirectory() + QStringLiteral("/Accounts")));

    ASSERT_TRUE(QFile::link(outside, folder));
    {
        HistoryStore store(folder + QStringLiteral("/history.json"));
        store.append(entry(QStringLiteral("through the link")), 100);
        store.flush();
        EXPECT_EQ(store.persistenceError(), keptMessage) << "the linked folder is refused";
    }
    EXPECT_EQ(folderSnapshot(outside), untouched);
    // Removes the link only. The real folder takes its place for the second half, where it is
    // exchanged while saves are running.
    ASSERT_TRUE(QFile::remove(folder));

    ASSERT_TRUE(QDir().mkpath(folder));
    const QString link = stateDirectory() + QStringLiteral("/swap-link");
    ASSERT_TRUE(QFile::link(outside, link));
    HistoryStore store(folder + QStringLiteral("/history.json"));
    constexpr int savesPerTrial = 4;
    // The number of trials shrinks on slow builds to keep the running time bounded: a slowdown of
    // 10 leaves 150 trials of four appends each.
    const int trials = int(1500 / vrell::testing::buildSlowdown());
    int changedOutside = 0;
    for (int trial = 0; trial < trials; ++trial) {
        {
            FolderSwapper swapper(folder, link);
            for (int save = 0; save < savesPerTrial; ++save)
                store.append(entry(QStringLiteral("trial %1").arg(trial)), 100);
            // The flush stays inside the swapper's scope, so the saves run while the folder is
            // being exchanged and not after it has come back.
            store.flush();
        }
        if (folderSnapshot(outside) != untouched) {
            ++changedOutside;
            // Puts the outside content back, so that the next trial doesn't start from a folder
            // that is already damaged.
            ASSERT_TRUE(fillOutside());
        }
    }
    EXPECT_EQ(changedOutside, 0) << "of " << trials << " trials";
}

// A save killed before its rename leaves its temporary file, a whole copy
// of the history, beside the file. The store's own marked leftovers, of the
// history and of its backups, go at the next opening and with Clear all;
// a name a user or another program may give a file stays.
TEST_F(HistoryStoreTest, WhatAKilledSaveLeftGoesAtTheNextOpeningAndOnClear)
{
    const QByteArray dictations = HistoryEntry::encodeList({entry(QStringLiteral("a private dictation"))});
    const QString backup = ourBackupOf(historyPath());
    // The first name lacks the ".vrell-save" ending, the second belongs to another file, and the
    // third has four characters where the store's names have six. Only the last two show up in
    // leftoverSaves(), which gives four names with the two killed saves.
    const QStringList notOurs{QStringLiteral(".history.json.AbCdEf"), QStringLiteral(".other.json.AbCdEf.vrell-save"),
                              QStringLiteral(".history.json.AbCd.vrell-save")};
    const auto leaveKilledSaves = [&] {
        for (const QString &target : {historyPath(), backup})
            leaveKilledSave(target, stateDirectory(), dictations);
    };
    writeHistory(dictations);
    for (const QString &name : notOurs)
        PrivateFiles::writeAtomically(stateDirectory() + QLatin1Char('/') + name, dictations);
    leaveKilledSaves();
    ASSERT_EQ(leftoverSaves().size(), 4) << "two of ours, two not";

    HistoryStore store(historyPath());
    EXPECT_EQ(store.entries().size(), 1);
    EXPECT_EQ(
        leftoverSaves(),
        (QStringList{QStringLiteral(".history.json.AbCd.vrell-save"), QStringLiteral(".other.json.AbCdEf.vrell-save")}))
        << "the opening removed what our saves left, and nothing else";

    // The opening has already removed the first pair, so a new pair is needed to show that clear
    // removes leftovers by itself.
    leaveKilledSaves();
    store.clear();
    EXPECT_EQ(store.persistenceError(), std::nullopt);
    EXPECT_EQ(leftoverSaves().size(), 2) << "Clear all removed what our saves left";
    for (const QString &name : notOurs)
        EXPECT_TRUE(QFileInfo::exists(stateDirectory() + QLatin1Char('/') + name)) << name.toStdString();
}

// Clear all removes through the history's folder opened from the state
// directory down, following no link: a folder that is a link, or one
// exchanged for a link to another folder while the history is cleared,
// removes nothing outside, and a folder refused so is reported, not taken
// for cleared.
TEST_F(HistoryStoreTest, ClearingAFolderThatIsOrBecomesALinkRemovesNothingOutsideAndSaysSo)
{
    const QString outside = temporaryPath(QStringLiteral("Documents"));
    const auto fillOutside = [&] {
        QDir(outside).removeRecursively();
        QDir().mkpath(outside);
        // One name for each kind of file a clear deletes or comes close to deleting: the history,
        // a copy of it and a killed save's leftover. If the store followed the link, the snapshot
        // would show which were lost.
        for (const QString &name : {QStringLiteral("history.json"), QStringLiteral("history.json.bak"),
                                    QStringLiteral(".history.json.AbCdEf.vrell-save")}) {
            QFile theirs(outside + QLatin1Char('/') + name);
            if (!theirs.open(QIODevice::WriteOnly) || theirs.write("outside") != 7)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(fillOutside());
    const auto untouched = folderSnapshot(outside);
    const QString folder = stateDirectory() + QStringLiteral("/Accounts/key");
    const QString path = folder + QStringLiteral("/history.json");
    ASSERT_TRUE(QDir().mkpath(stateDirectory() + QStringLiteral("/Accounts")));

    ASSERT_TRUE(QFile::link(outside, folder));
    {
        HistoryStore store(path);
        EXPECT_EQ(store.persistenceError(), keptMessage) << "the linked folder is refused";
        store.append(entry(QStringLiteral("kept in memory")), 100);
        store.clear();
        EXPECT_EQ(store.persistenceError(), clearRefused);
        // The entry stays because the clear was refused. Emptying the list would tell the user
        // that the history was gone.
        EXPECT_EQ(store.entries().size(), 1);
        EXPECT_TRUE(store.hasStoredHistory());
    }
    EXPECT_EQ(folderSnapshot(outside), untouched);
    ASSERT_TRUE(QFile::remove(folder));

    ASSERT_TRUE(QDir().mkpath(folder));
    const QString link = stateDirectory() + QStringLiteral("/swap-link");
    ASSERT_TRUE(QFile::link(outside, link));
    HistoryStore store(path);
    const int trials = int(300 / vrell::testing::buildSlowdown());
    int changedOutside = 0;
    QStringList otherTexts;
    for (int trial = 0; trial < trials; ++trial) {
        store.append(entry(QStringLiteral("trial %1").arg(trial)), 100);
        store.flush();
        // Gives each clear both a history file and a backup to remove, so the race covers both
        // deletions.
        PrivateFiles::writeAtomically(ourBackupOf(path), "a backup");
        {
            FolderSwapper swapper(folder, link);
            store.clear();
        }
        // A clear that meets the exchange may succeed or be refused with the one known message.
        // Any other text is collected and reported after the loop, so one odd result doesn't end
        // the trials.
        if (store.persistenceError() && store.persistenceError() != clearRefused)
            otherTexts.append(*store.persistenceError());
        if (folderSnapshot(outside) != untouched) {
            ++changedOutside;
            ASSERT_TRUE(fillOutside());
        }
        // Once the folder is back, a refused clear goes through.
        if (store.persistenceError()) {
            store.clear();
            ASSERT_EQ(store.persistenceError(), std::nullopt);
        }
    }
    EXPECT_EQ(changedOutside, 0) << "of " << trials << " trials";
    EXPECT_TRUE(otherTexts.isEmpty()) << otherTexts.size() << " of " << trials << " clears said "
                                      << otherTexts.value(0).toStdString();
}

// The text follows the default locale at the time of the export, not of the append: one store with
// one entry is exported under four locales in turn.
TEST_F(HistoryStoreTest, ExportDatesUseTheAbbreviatedDateAndShortTime)
{
    struct Case {
        const char *locale;
        QString date;
        QString time;
    };
    // The time has no zone given, so it is local and the expected hour doesn't depend on where the
    // test runs. An hour after noon tells the 12-hour form, 11:27, from 23:27, and the 28 seconds
    // must not appear at all.
    const QDateTime recorded(QDate(2026, 12, 17), QTime(23, 27, 28));
    const std::vector<Case> cases{
        {"C", QStringLiteral("Dec 17, 2026"), QStringLiteral("11:27")},
        {"en_US", QStringLiteral("Dec 17, 2026"), QStringLiteral("11:27")},
        {"en_GB", QStringLiteral("17 Dec 2026"), QStringLiteral("23:27")},
        {"de_DE", QStringLiteral("17. Dez. 2026"), QStringLiteral("23:27")},
    };
    // The default locale belongs to the whole process, so it is put back at the end; otherwise
    // later tests would run under de_DE. The checks in the loop use EXPECT, which doesn't return
    // early and skip that.
    const QLocale before;
    HistoryStore store(historyPath());
    store.append(HistoryEntry::make(QStringLiteral("hello"), std::nullopt, 1.0, recorded), 10);
    for (const Case &testCase : cases) {
        QLocale::setDefault(QLocale(QString::fromLatin1(testCase.locale)));
        const QString dateLine = store.exportText().section(QLatin1Char('\n'), 0, 0);
        EXPECT_TRUE(dateLine.contains(testCase.date)) << testCase.locale << ": " << dateLine.toStdString();
        EXPECT_TRUE(dateLine.contains(testCase.time)) << testCase.locale << ": " << dateLine.toStdString();
        EXPECT_FALSE(dateLine.contains(QStringLiteral(":28"))) << testCase.locale << ": " << dateLine.toStdString();
    }
    QLocale::setDefault(before);
}

// Blocks come newest first, so "Second." is block 0. Only an entry with a raw text gets the
// section with the original transcript.
TEST_F(HistoryStoreTest, ExportJoinsBlocksWithTheSeparator)
{
    HistoryStore store(historyPath());
    EXPECT_EQ(store.exportText(), QString());
    store.append(entry(QStringLiteral("first")), 10);
    store.append(entry(QStringLiteral("Second."), QStringLiteral("second")), 10);
    const QString exported = store.exportText();
    // The separator stands between blocks, not after the last one: two entries split into exactly
    // two parts, and the second ends with its own text.
    const QStringList blocks = exported.split(QStringLiteral("\n\n\u2014\u2014\u2014\n\n"));
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_TRUE(blocks.at(0).endsWith(QStringLiteral("\nSecond.\n\nOriginal transcript:\nsecond")));
    EXPECT_TRUE(blocks.at(1).endsWith(QStringLiteral("\nfirst")));
    EXPECT_FALSE(blocks.at(1).contains(QStringLiteral("Original transcript")));
}
