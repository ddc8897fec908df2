/*
 * Checks where the application keeps its state and settings, and that those places stay private,
 * using real files under temporary paths. AppPaths gives and creates the directories,
 * AccountStorage derives names and folders for an account from its id, and DefaultsDomains stores
 * settings as JSON files in the config directory. The tests set up modes, links or damaged files
 * first, call the code, and then read the modes and contents back from disk.
 */
#include "Support/AppPaths.h"
#include "FileModes.h"
#include "PrivateFiles.h"
#include "ScopedEnvironment.h"
#include "StateDirectoryTest.h"
#include "Support/AccountStorage.h"
#include "Support/DefaultsDomains.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>

using namespace vrell;
using vrell::testing::fileMode;

// The fixture has the same name as the class under test and hides it inside the tests, so they
// must write vrell::AppPaths in full.
class AppPaths : public vrell::testing::StateDirectoryTest { };

TEST_F(AppPaths, StateDirectoryComesFromTheEnvironment)
{
    EXPECT_EQ(vrell::AppPaths::stateDir(), stateDirectory());
    // Asking for the path must not create the directory.
    EXPECT_FALSE(QFileInfo::exists(stateDirectory()));
    vrell::testing::ScopedEnvironment environment;
    environment.set("VELMORA_DICTATION_STATE_DIR", "");
    environment.set("XDG_DATA_HOME", temporaryPath(QStringLiteral("data")).toUtf8());
    EXPECT_EQ(vrell::AppPaths::stateDir(), temporaryPath(QStringLiteral("data/Velmora Dictation")));
    // Without XDG_DATA_HOME the path falls back to .local/share in the home folder.
    environment.unset("XDG_DATA_HOME");
    EXPECT_EQ(vrell::AppPaths::stateDir(), QDir::homePath() + QStringLiteral("/.local/share/Velmora Dictation"));
    EXPECT_EQ(vrell::AppPaths::configDir(), configDirectory() + QStringLiteral("/Velmora Dictation"));
}

TEST_F(AppPaths, EnsurePrivateDirectoryCreatesLevelsAndTightensMode)
{
    const QString deep = stateDirectory() + QStringLiteral("/a/b/c");
    vrell::AppPaths::ensurePrivateDirectory(deep);
    EXPECT_EQ(fileMode(deep), 0700);
    // Levels created on the way are private too, not just the last one.
    EXPECT_EQ(fileMode(stateDirectory() + QStringLiteral("/a")), 0700);
    EXPECT_EQ(fileMode(stateDirectory()), 0700);

    for (const QString &level : {deep, stateDirectory()}) {
        // Qt's flags use one hex digit each for owner, user, group and other, so 0x7755 becomes
        // the Unix mode 0755. The assertion after it makes sure the directories really are loose
        // before the call has to tighten them.
        QFile::setPermissions(level, QFileDevice::Permissions(0x7755));
        ASSERT_EQ(fileMode(level), 0755);
    }
    vrell::AppPaths::ensurePrivateDirectory(deep);
    EXPECT_EQ(fileMode(deep), 0700);
    EXPECT_EQ(fileMode(stateDirectory()), 0700);

    // A folder that is not the application's keeps its mode.
    const QString outside = temporaryPath(QStringLiteral("outside"));
    QDir().mkpath(outside);
    QFile::setPermissions(outside, QFileDevice::Permissions(0x7755));
    vrell::AppPaths::ensurePrivateDirectory(outside);
    EXPECT_EQ(fileMode(outside), 0755);
    // Outside the state directory only existing folders keep their mode; missing levels are still
    // created as 0700.
    const QString created = temporaryPath(QStringLiteral("x/y/z"));
    vrell::AppPaths::ensurePrivateDirectory(created);
    EXPECT_EQ(fileMode(created), 0700);
    EXPECT_EQ(fileMode(temporaryPath(QStringLiteral("x"))), 0700);
}

TEST_F(AppPaths, TheStateDirectoryIsCheckedTheSameWayForEveryUser)
{
    const QString elsewhere = temporaryPath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    // The state directory is now a link to a real folder. It is refused even though it leads to a
    // usable directory, and nothing may be created through it.
    ASSERT_TRUE(QFile::link(elsewhere, stateDirectory()));
    EXPECT_THROW(vrell::AppPaths::prepareStateDir(), FileError);
    EXPECT_THROW(vrell::AppPaths::ensurePrivateDirectory(stateDirectory() + QStringLiteral("/Accounts/key")),
                 FileError);
    EXPECT_FALSE(QFileInfo::exists(elsewhere + QStringLiteral("/Accounts")));
    // Removes the link, not the folder it points to, so that a real directory can take its place.
    QFile::remove(stateDirectory());

    QDir().mkpath(stateDirectory());
    // Uses chmod directly because Qt's permission flags have no sticky bit. A directory that
    // everyone can write to is refused, sticky bit or not, and its mode is left alone instead of
    // being repaired.
    ASSERT_EQ(::chmod(QFile::encodeName(stateDirectory()).constData(), 01777), 0);
    EXPECT_THROW(vrell::AppPaths::prepareStateDir(), FileError);
    EXPECT_THROW(vrell::AppPaths::ensurePrivateDirectory(stateDirectory() + QStringLiteral("/Accounts")), FileError);
    EXPECT_EQ(fileMode(stateDirectory()), 01777);
    EXPECT_FALSE(QFileInfo::exists(stateDirectory() + QStringLiteral("/Accounts")));

    // Mode 0755 lets others read but not write, so this directory is accepted and tightened to
    // 0700.
    ASSERT_EQ(::chmod(QFile::encodeName(stateDirectory()).constData(), 0755), 0);
    EXPECT_EQ(vrell::AppPaths::prepareStateDir(), stateDirectory());
    EXPECT_EQ(fileMode(stateDirectory()), 0700);
}

TEST_F(AppPaths, AccountKeyIsLowerHexSha256OfTheExactId)
{
    // The well-known SHA-256 digest of "abc", written as 64 lower-case hex digits.
    EXPECT_EQ(AccountStorage::accountKey(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // The id is hashed without folding its case, so ids that differ only in case get separate
    // storage.
    EXPECT_NE(AccountStorage::accountKey(QStringLiteral("User")), AccountStorage::accountKey(QStringLiteral("user")));
    EXPECT_EQ(AccountStorage::suiteName(QStringLiteral("abc")),
              QStringLiteral(
                  "com.velmora.dictation.account.ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

// Opening an account's settings fills gaps from the device's settings: a value the account already
// has wins, and only certain keys are copied.
TEST_F(AppPaths, AccountSuiteCopiesOnlyMissingDeviceKeys)
{
    auto device = DefaultsDomains::openSuite(DefaultsDomains::deviceSuiteName());
    device->setValue(QStringLiteral("handsFree"), true);
    device->setValue(QStringLiteral("soundCues"), false);
    device->setValue(QStringLiteral("historyLimit"), 7);
    ASSERT_TRUE(DefaultsDomains::save(*device));
    {
        // The block ends the life of this domain after saving, before AccountStorage opens the
        // same suite.
        auto seeded = DefaultsDomains::openSuite(AccountStorage::suiteName(QStringLiteral("u1")));
        seeded->setValue(QStringLiteral("handsFree"), false);
        ASSERT_TRUE(DefaultsDomains::save(*seeded));
    }
    auto account = AccountStorage::defaults(QStringLiteral("u1"), *device);
    EXPECT_EQ(account->value(QStringLiteral("handsFree")), QVariant(false));
    // A missing key would give an invalid QVariant, which is not equal to false, so this shows the
    // value was copied.
    EXPECT_EQ(account->value(QStringLiteral("soundCues")), QVariant(false));
    // The device has historyLimit set to 7, yet it is not passed on. liveTyping is set on neither
    // side and must not appear either.
    EXPECT_FALSE(account->contains(QStringLiteral("historyLimit")));
    EXPECT_FALSE(account->contains(QStringLiteral("liveTyping")));

    // The copy is made on each opening, not just the first: a key removed and saved comes back
    // from the device the next time.
    account->remove(QStringLiteral("soundCues"));
    ASSERT_TRUE(DefaultsDomains::save(*account));
    account.reset();
    account = AccountStorage::defaults(QStringLiteral("u1"), *device);
    EXPECT_EQ(account->value(QStringLiteral("soundCues")), QVariant(false));
    EXPECT_EQ(fileMode(DefaultsDomains::filePath(*account)), 0600);
    EXPECT_EQ(fileMode(vrell::AppPaths::configDir()), 0700);
}

TEST_F(AppPaths, MeetingsDirectoryIsMadePrivateAtEveryLevel)
{
    const QString base = stateDirectory();
    const QString meetings = AccountStorage::prepareMeetingsDirectory(QStringLiteral("u"), base);
    const QString key = AccountStorage::accountKey(QStringLiteral("u"));
    EXPECT_EQ(meetings, base + QStringLiteral("/Accounts/") + key + QStringLiteral("/Meetings"));
    for (const QString &level :
         {base, base + QStringLiteral("/Accounts"), base + QStringLiteral("/Accounts/") + key, meetings})
        EXPECT_EQ(fileMode(level), 0700) << level.toStdString();

    const QString linkedBase = temporaryPath(QStringLiteral("linked"));
    // A link at the base is accepted, and the returned path is the resolved one, without the link.
    // The next test shows that a link at the Meetings level is refused.
    ASSERT_TRUE(QFile::link(base, linkedBase));
    EXPECT_EQ(AccountStorage::prepareMeetingsDirectory(QStringLiteral("u"), linkedBase), meetings);
}

TEST_F(AppPaths, MeetingsDirectoryRefusesLinksAndFilesAndLeavesThem)
{
    const QString base = stateDirectory();
    const QString key = AccountStorage::accountKey(QStringLiteral("u"));
    const QString target = temporaryPath(QStringLiteral("elsewhere"));
    QDir().mkpath(target);
    QDir().mkpath(base + QStringLiteral("/Accounts/") + key);
    const QString link = base + QStringLiteral("/Accounts/") + key + QStringLiteral("/Meetings");
    ASSERT_TRUE(QFile::link(target, link));
    try {
        AccountStorage::prepareMeetingsDirectory(QStringLiteral("u"), base);
        // Needed because a call that returns normally would otherwise pass the test without
        // reaching the check in the catch.
        FAIL() << "a link was accepted";
    } catch (const FileError &error) {
        EXPECT_EQ(error.code(), ENOTDIR);
    }
    // The refused link must still be there, neither replaced nor deleted.
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    const QString otherBase = temporaryPath(QStringLiteral("other"));
    QDir().mkpath(otherBase);
    // Puts a plain file where a directory is needed. The call must fail and leave the file in
    // place.
    PrivateFiles::writeAtomically(otherBase + QStringLiteral("/Accounts"), "x");
    EXPECT_THROW(AccountStorage::prepareMeetingsDirectory(QStringLiteral("u"), otherBase), FileError);
    EXPECT_TRUE(QFileInfo(otherBase + QStringLiteral("/Accounts")).isFile());
}

TEST_F(AppPaths, DefaultsDomainKeepsValueTypesAndBacksUpMalformedFiles)
{
    {
        // The block closes the domain after saving, so the checks below read values that have been
        // through the JSON file.
        auto domain = DefaultsDomains::openSuite(QStringLiteral("types"));
        domain->setValue(QStringLiteral("flag"), true);
        domain->setValue(QStringLiteral("count"), 3);
        domain->setValue(QStringLiteral("ratio"), 0.5);
        // Text that looks like a boolean must come back as a string.
        domain->setValue(QStringLiteral("name"), QStringLiteral("true"));
        domain->setValue(QStringLiteral("blob"), QByteArray("{\"a\":1}"));
        domain->setValue(QStringLiteral("when"), QDateTime::fromSecsSinceEpoch(1000, Qt::UTC));
        domain->setValue(QStringLiteral("list"), QVariantList{1, QStringLiteral("x")});
        // A map whose own key is "$data" must come back as that same map.
        domain->setValue(QStringLiteral("map"), QVariantMap{{QStringLiteral("$data"), true}});
        ASSERT_TRUE(DefaultsDomains::save(*domain));
    }
    const QString path = vrell::AppPaths::configDir() + QStringLiteral("/types.json");
    EXPECT_EQ(fileMode(path), 0600);
    auto domain = DefaultsDomains::openSuite(QStringLiteral("types"));
    EXPECT_EQ(domain->value(QStringLiteral("flag")).typeId(), QMetaType::Bool);
    // Saved as an int, read back as a 64-bit integer.
    EXPECT_EQ(domain->value(QStringLiteral("count")), QVariant(qlonglong(3)));
    EXPECT_EQ(domain->value(QStringLiteral("ratio")), QVariant(0.5));
    EXPECT_EQ(domain->value(QStringLiteral("name")).typeId(), QMetaType::QString);
    EXPECT_EQ(domain->value(QStringLiteral("blob")), QVariant(QByteArray("{\"a\":1}")));
    EXPECT_EQ(domain->value(QStringLiteral("when")).toDateTime(), QDateTime::fromSecsSinceEpoch(1000, Qt::UTC));
    EXPECT_EQ(domain->value(QStringLiteral("map")).toMap().value(QStringLiteral("$data")), QVariant(true));
    domain.reset();

    PrivateFiles::writeAtomically(vrell::AppPaths::configDir() + QStringLiteral("/broken.json"), "{not json");
    auto broken = DefaultsDomains::openSuite(QStringLiteral("broken"));
    // A file that cannot be parsed gives an empty domain instead of an error, and its bytes are
    // kept in a backup.
    EXPECT_TRUE(broken->allKeys().isEmpty());
    const QStringList backups = QDir(vrell::AppPaths::configDir())
                                    .entryList({QStringLiteral("broken.json.*.bak")}, QDir::Files | QDir::Hidden);
    // Stops the test if there is no backup, since backups.first() needs at least one entry.
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(*PrivateFiles::read(vrell::AppPaths::configDir() + QLatin1Char('/') + backups.first()),
              QByteArray("{not json"));

    // A suite name becomes a file name, so one that would lead out of the config directory is
    // refused.
    EXPECT_THROW(DefaultsDomains::openSuite(QStringLiteral("../escape")), FileError);
    const QString linkPath = vrell::AppPaths::configDir() + QStringLiteral("/linked.json");
    // The link points to the valid types.json, so the refusal is due to the link and not to the
    // contents.
    ASSERT_TRUE(QFile::link(path, linkPath));
    EXPECT_THROW(DefaultsDomains::openSuite(QStringLiteral("linked")), FileError);
}
