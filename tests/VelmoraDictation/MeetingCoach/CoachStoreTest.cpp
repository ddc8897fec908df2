/*
 * Checks how the coach guidance of one account is kept on disk: which bytes a save writes, which
 * documents a load refuses, and when a store stops taking saves. The fixture works out the same
 * paths as the store, so a test can plant, alter or read the file behind the store's back. A test
 * usually puts files in place, opens a store on the same account and base, calls load or save, and
 * compares the error kind, the latch and the bytes left. Saved guidance is read back through a
 * second store, because a store carries state from its earlier loads and saves.
 */
#include "CoachTestValues.h"
#include "FileModes.h"
#include "FolderSnapshot.h"
#include "FolderSwapper.h"
#include "KilledSave.h"
#include "MeetingCoach/MeetingCoachStore.h"
#include "Support/AccountStorage.h"
#include "WaitScale.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vrell;
using namespace vrell::testing;

namespace {

const QString account = QStringLiteral("user-42");

// GoogleTest builds a new fixture for each test, so no files pass from one test to the next.
class CoachStoreTest : public ::testing::Test {
public:
    // A folder below the temporary directory that does not exist at first, which lets a test see
    // whether the store creates it and with which mode.
    QString base() const { return m_directory.path() + QStringLiteral("/state"); }
    QString accounts() const { return base() + QStringLiteral("/Accounts"); }
    // The folder is named by the account's key, not by the raw account text. The first test holds
    // this path against store.path().
    QString accountFolder() const { return accounts() + QLatin1Char('/') + AccountStorage::accountKey(account); }
    QString file() const { return accountFolder() + QStringLiteral("/meeting-coach.json"); }

    // Valid guidance with fixed ids, so its encoding is the same on each run. The slash in the
    // brief is there for the exact comparison of bytes, which expects it escaped.
    static MeetingCoachGuidance sample()
    {
        MeetingCoachGuidance guidance;
        guidance.brief = QStringLiteral("Keep it short / friendly");
        guidance.topics = {topic(1, QStringLiteral("Pricing"), QStringLiteral("cost"), QStringLiteral("List price"))};
        guidance.references = {reference(1, QStringLiteral("Playbook.md"), QStringLiteral("Step one"))};
        return guidance;
    }

    // A file that cannot be opened gives the same empty result as an empty file, so a test that
    // must tell them apart has to check for existence as well.
    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // ASSERT_TRUE needs a function that returns void, and it leaves only this helper: the calling
    // test runs on after a failure here.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Plants raw bytes without going through the store, which is how the tests get documents that
    // a save would not write.
    void writeDocument(const QByteArray &bytes)
    {
        ASSERT_TRUE(QDir().mkpath(accountFolder()));
        write(file(), bytes);
    }

    // The names begin with a dot, hence QDir::Hidden. The guidance file has no leading dot and
    // does not match, and QDir::Files leaves folders out, which matters where entries are counted.
    QStringList leftoverTemporaries() const
    {
        return QDir(accountFolder())
            .entryList({QStringLiteral(".meeting-coach*")}, QDir::Files | QDir::Hidden | QDir::System);
    }

    QTemporaryDir m_directory;
};

} // namespace

TEST_F(CoachStoreTest, NewAccountLoadsEmptyAndFirstSaveMakesPrivateFiles)
{
    MeetingCoachStore store(account, base());
    EXPECT_EQ(store.path(), file());
    EXPECT_EQ(store.load(), MeetingCoachGuidance{});
    // Loading for a new account must create nothing, not even the base folder.
    EXPECT_FALSE(QFileInfo::exists(base()));

    store.save(sample());
    // The save had to create all three levels, so each one must be closed to other users, not just
    // the innermost.
    for (const QString &folder : {base(), accounts(), accountFolder()})
        EXPECT_EQ(fileMode(folder), 0700) << folder.toStdString();
    EXPECT_EQ(fileMode(file()), 0600);
    EXPECT_TRUE(leftoverTemporaries().isEmpty());
    EXPECT_EQ(MeetingCoachStore(account, base()).load(), sample());
}

TEST_F(CoachStoreTest, WritesSortedCompactJsonWithEscapedSlashes)
{
    MeetingCoachStore store(account, base());
    store.save(sample());
    // Keys are sorted at each level, so "guidance" comes before "version" and the document ends in
    // the version number. A later test relies on that ending.
    EXPECT_EQ(contents(file()),
              QByteArray("{\"guidance\":{\"brief\":\"Keep it short \\/ friendly\",\"references\":[{\"id\":"
                         "\"00000000-0000-4000-8000-000000000101\",\"text\":\"Step one\",\"title\":\"Playbook.md\"}],"
                         "\"topics\":[{\"id\":\"00000000-0000-4000-8000-000000000001\",\"keywords\":\"cost\",\"note\":"
                         "\"List price\",\"title\":\"Pricing\"}]},\"version\":1}"));
    // A second save compares against the bytes the first one wrote.
    MeetingCoachGuidance changed = sample();
    changed.brief = QStringLiteral("Second");
    EXPECT_NO_THROW(store.save(changed));
    EXPECT_EQ(MeetingCoachStore(account, base()).load(), changed);
}

TEST_F(CoachStoreTest, UnreadableDocumentsFailAndLatchTheStore)
{
    const QByteArray valid = MeetingCoachStore::encode(sample());
    // In order: a version other than 1, text that is not JSON, a document without guidance, and
    // guidance whose topic title is only spaces. The replacements work on copies, so `valid` stays
    // as it was.
    const QList<QByteArray> refused = {QByteArray(valid).replace("\"version\":1", "\"version\":2"),
                                       QByteArray("not json"), QByteArray("{\"version\":1}"),
                                       QByteArray(valid).replace("\"Pricing\"", "\"  \"")};
    for (const QByteArray &bytes : refused) {
        writeDocument(bytes);
        MeetingCoachStore store(account, base());
        EXPECT_EQ(coachError([&] { store.load(); }), MeetingCoachError::Kind::storage) << bytes.left(40).data();
        EXPECT_TRUE(store.hasFailed());
        // The sample is valid, so this refusal comes from the failed load. Without it, the save
        // would overwrite a document the store could not read.
        EXPECT_EQ(coachError([&] { store.save(sample()); }), MeetingCoachError::Kind::storage);
        EXPECT_EQ(contents(file()), bytes);
    }
}

TEST_F(CoachStoreTest, ReadsUpToTheSizeCap)
{
    QByteArray bytes = MeetingCoachStore::encode(sample());
    // Spaces after the closing brace are still valid JSON, so the padding brings the file to
    // exactly maximumFileBytes without changing its meaning. One more space must then fail for
    // size alone.
    bytes.append(QByteArray(MeetingCoachStore::maximumFileBytes - bytes.size(), ' '));
    writeDocument(bytes);
    EXPECT_EQ(MeetingCoachStore(account, base()).load(), sample());

    writeDocument(bytes + ' ');
    MeetingCoachStore store(account, base());
    EXPECT_EQ(coachError([&] { store.load(); }), MeetingCoachError::Kind::storage);
}

TEST_F(CoachStoreTest, RefusesSymbolicLinksOnTheWay)
{
    writeDocument(MeetingCoachStore::encode(sample()));
    const QString elsewhere = m_directory.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));

    const struct {
        const char *name;
        QString replaced;
    } cases[] = {{"file", file()}, {"account folder", accountFolder()}, {"Accounts folder", accounts()}};
    // Each round moves one level away and puts a link to it in its place. The link leads to the
    // same valid document, so only the link itself can be the reason for the refusal. Removing the
    // link leaves its target alone, and the move back restores the tree for the next round.
    for (const auto &testCase : cases) {
        const QString moved = elsewhere + QLatin1Char('/') + QString::fromLatin1(testCase.name);
        ASSERT_TRUE(QDir().rename(testCase.replaced, moved));
        ASSERT_TRUE(QFile::link(moved, testCase.replaced));
        MeetingCoachStore store(account, base());
        EXPECT_EQ(coachError([&] { store.load(); }), MeetingCoachError::Kind::storage) << testCase.name;
        ASSERT_TRUE(QFile::remove(testCase.replaced));
        ASSERT_TRUE(QDir().rename(moved, testCase.replaced));
    }
    EXPECT_EQ(MeetingCoachStore(account, base()).load(), sample());
}

// Each save killed before its rename leaves its temporary file, a whole copy
// of the guidance, beside the file. The store's opening removes those of its
// own file, named as its writer names them, and nothing else: not another
// file's, not a name a user or another program may give, not a link, not a
// folder.
TEST_F(CoachStoreTest, WhatKilledSavesLeftGoesAtTheNextOpening)
{
    const QByteArray guidance = MeetingCoachStore::encode(sample());
    writeDocument(guidance);
    const QString outside = m_directory.path() + QStringLiteral("/outside.json");
    write(outside, "outside");
    // Each name misses the store's pattern in one point: no closing suffix, four characters
    // instead of six in the middle, another file's name with ".bak", and "jsonx" for "json".
    const QStringList notOurs{QStringLiteral(".meeting-coach.json.AbCdEf"),
                              QStringLiteral(".meeting-coach.json.AbCd.vrell-save"),
                              QStringLiteral(".meeting-coach.json.bak.AbCdEf.vrell-save"),
                              QStringLiteral(".meeting-coach.jsonx.AbCdEf.vrell-save")};
    for (const QString &name : notOurs)
        write(accountFolder() + QLatin1Char('/') + name, guidance);
    // This name and the folder's below fit the pattern in full, so only the kind of entry can keep
    // them from being removed.
    const QString link = QStringLiteral(".meeting-coach.json.LnKaBc.vrell-save");
    ASSERT_TRUE(QFile::link(outside, accountFolder() + QLatin1Char('/') + link));
    const QString folder = QStringLiteral(".meeting-coach.json.DiRaBc.vrell-save");
    ASSERT_TRUE(QDir(accountFolder()).mkdir(folder));
    const QStringList kept = QStringList(notOurs) << link << folder;
    constexpr int kills = 5;
    for (int kill = 0; kill < kills; ++kill)
        leaveKilledSave(file(), base(), guidance);
    // Five killed saves, four foreign names and the link make ten. The folder is not counted by
    // leftoverTemporaries(). Without this check the test could pass with nothing there to remove.
    ASSERT_EQ(leftoverTemporaries().size(), kills + notOurs.size() + 1) << "the killed saves' files and the others";

    MeetingCoachStore store(account, base());
    EXPECT_EQ(store.load(), sample());
    // Lists with AllEntries instead of leftoverTemporaries(), so that the folder is seen too. Both
    // lists are then sorted the same way before they are compared.
    QStringList left = QDir(accountFolder())
                           .entryList({QStringLiteral(".meeting-coach*")},
                                      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    left.sort();
    QStringList expected = kept;
    expected.sort();
    EXPECT_EQ(left, expected) << "the opening removed what our saves left, and nothing else";
    EXPECT_EQ(contents(outside), QByteArray("outside"));
    EXPECT_TRUE(QFileInfo(accountFolder() + QLatin1Char('/') + link).isSymLink());
    EXPECT_EQ(contents(file()), guidance);
}

TEST_F(CoachStoreTest, AnotherWritersChangeLatchesTheStore)
{
    const QByteArray original = MeetingCoachStore::encode(sample());
    const struct {
        const char *name;
        // Whether the document exists when the store loads. When it is false, the store has seen
        // that there is no file, and one that appears later counts as a change.
        bool fileAtLoad;
        std::function<void(CoachStoreTest &)> interfere;
    } cases[] = {
        {"changed", true,
         [](CoachStoreTest &test) {
             QByteArray bytes = contents(test.file());
             // The last two bytes are the version number and the closing brace, so this turns "1}"
             // into " }". The length stays the same, and a comparison of sizes alone would miss
             // the change.
             bytes[bytes.size() - 2] = ' ';
             write(test.file(), bytes);
         }},
        {"deleted", true, [](CoachStoreTest &test) { QFile::remove(test.file()); }},
        {"created", false, [](CoachStoreTest &test) { test.writeDocument("{}"); }},
    };
    for (const auto &testCase : cases) {
        // Clears what the case before left behind; "created" in particular must start without a
        // file.
        QDir(base()).removeRecursively();
        if (testCase.fileAtLoad)
            writeDocument(original);
        MeetingCoachStore store(account, base());
        // The load has to come before the interference, since it gives the store the state that
        // the save compares with.
        store.load();
        testCase.interfere(*this);
        const QByteArray others = contents(file());
        EXPECT_EQ(coachError([&] { store.save(sample()); }), MeetingCoachError::Kind::storage) << testCase.name;
        EXPECT_TRUE(store.hasFailed());
        // The other writer's bytes must survive. After "deleted" both reads are empty, so a save
        // that wrote the file anew would show up here.
        EXPECT_EQ(contents(file()), others);
        // The latch holds even once the file is back as it was.
        if (testCase.fileAtLoad)
            write(file(), original);
        else
            QFile::remove(file());
        EXPECT_EQ(coachError([&] { store.save(sample()); }), MeetingCoachError::Kind::storage) << testCase.name;
        EXPECT_TRUE(leftoverTemporaries().isEmpty());
    }
}

TEST_F(CoachStoreTest, GuidanceThatCannotBeStoredIsRefusedFirst)
{
    MeetingCoachGuidance invalid = sample();
    invalid.topics.first().title.clear();
    MeetingCoachStore failedStore(QString(), base());
    // This store has already failed, yet the next save reports invalidGuidance: the guidance is
    // checked before the latch.
    EXPECT_EQ(coachError([&] { failedStore.load(); }), MeetingCoachError::Kind::storage);
    EXPECT_EQ(coachError([&] { failedStore.save(invalid); }), MeetingCoachError::Kind::invalidGuidance);

    // Valid, but written almost entirely in six-byte escapes.
    const QString escaped(1, QChar(u'\1'));
    // About 355,000 characters that take more than 2.1 million bytes once escaped, nearly all of
    // them in the five reference texts (5 × 65,535 × 6 = 1,966,050). Guidance can therefore pass
    // isValid() and still be too large to store.
    MeetingCoachGuidance huge;
    huge.brief = escaped.repeated(1000);
    for (int number = 0; number < 20; ++number)
        huge.topics.append(topic(number, escaped.repeated(79) + QLatin1Char('t'), escaped.repeated(200),
                                 escaped.repeated(999) + QLatin1Char('n')));
    for (int number = 0; number < 5; ++number)
        huge.references.append(
            reference(number, escaped.repeated(79) + QLatin1Char('r'), escaped.repeated(65535) + QLatin1Char('x')));
    ASSERT_TRUE(huge.isValid());
    MeetingCoachStore store(account, base());
    EXPECT_EQ(coachError([&] { store.save(huge); }), MeetingCoachError::Kind::invalidGuidance);
    // A refusal of the guidance says nothing against the file, so it must not latch: the same
    // store saves the sample right after.
    EXPECT_FALSE(store.hasFailed());
    EXPECT_FALSE(QFileInfo::exists(file()));
    EXPECT_NO_THROW(store.save(sample()));
}

// A save opens the account's folder from the base down without following a
// link at any level and writes its temporary file and renames it in that
// folder: an account folder that is a link, or one exchanged for a link to
// another folder while the guidance is saved, leads no write, no temporary
// file and no change of mode outside, and every refusal is the store's own.
TEST_F(CoachStoreTest, AFolderThatIsOrBecomesALinkLeadsNoSaveOutside)
{
    const QString outside = m_directory.path() + QStringLiteral("/Documents");
    // Rebuilds the outside folder from nothing. Its file has the name of the store's own, so a
    // save led through the link would hit it. The result is true only if all seven bytes of
    // "outside" were written.
    const auto fillOutside = [&] {
        QDir(outside).removeRecursively();
        QDir().mkpath(outside);
        QFile theirs(outside + QStringLiteral("/meeting-coach.json"));
        return theirs.open(QIODevice::WriteOnly) && theirs.write("outside") == 7;
    };
    ASSERT_TRUE(fillOutside());
    const auto untouched = folderSnapshot(outside);
    const QString refused = MeetingCoachError::description(MeetingCoachError::Kind::storage);
    QStringList otherTexts;
    // A refusal is allowed while the folder is being exchanged, but it must carry the store's own
    // text; other texts are collected. An exception of another type is not caught and fails the
    // test.
    const auto save = [&](MeetingCoachStore &store, const QString &brief) {
        MeetingCoachGuidance guidance = sample();
        guidance.brief = brief;
        try {
            store.save(guidance);
        } catch (const MeetingCoachError &error) {
            if (error.message() != refused)
                otherTexts.append(error.message());
        }
    };

    // Creates the parent only, leaving the account folder's name free for the link.
    ASSERT_TRUE(QDir().mkpath(accounts()));
    ASSERT_TRUE(QFile::link(outside, accountFolder()));
    {
        MeetingCoachStore store(account, base());
        EXPECT_EQ(coachError([&] { store.save(sample()); }), MeetingCoachError::Kind::storage);
    }
    EXPECT_EQ(folderSnapshot(outside), untouched);
    ASSERT_TRUE(QFile::remove(accountFolder()));

    ASSERT_TRUE(QDir().mkpath(accountFolder()));
    const QString link = base() + QStringLiteral("/swap-link");
    ASSERT_TRUE(QFile::link(outside, link));
    constexpr int savesPerTrial = 2;
    // Fewer trials on slower builds: a slowdown of 10 leaves 100 of the 1000.
    const int trials = int(1000 / buildSlowdown());
    int changedOutside = 0;
    int latched = 0;
    for (int trial = 0; trial < trials; ++trial) {
        // A store of its own each time: a store that once read another
        // file than its own refuses every save after.
        MeetingCoachStore store(account, base());
        // Loaded before the swapper exists, so the store starts from its own file and a latch can
        // only come from the saves.
        store.load();
        {
            // The inner block ends the swapper's life before the latch and the outside folder are
            // looked at.
            FolderSwapper swapper(accountFolder(), link);
            for (int number = 0; number < savesPerTrial; ++number)
                save(store, QStringLiteral("trial %1, save %2").arg(trial).arg(number));
        }
        latched += store.hasFailed() ? 1 : 0;
        if (folderSnapshot(outside) != untouched) {
            ++changedOutside;
            // Puts the folder back, so that one bad trial is counted once and not again in those
            // that follow.
            ASSERT_TRUE(fillOutside());
        }
    }
    EXPECT_EQ(changedOutside, 0) << "of " << trials << " trials";
    EXPECT_EQ(latched, 0) << "stores that read a file not their own, of " << trials;
    EXPECT_TRUE(otherTexts.isEmpty()) << otherTexts.size() << " saves said " << otherTexts.value(0).toStdString();
    EXPECT_TRUE(leftoverTemporaries().isEmpty());
}
