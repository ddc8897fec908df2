/*
 * Checks the settings store together with the JSON file domain beneath it, using real files. A
 * test puts values into the domain, either raw through seed or through a store's setters, and then
 * looks at what a store, the domain or the file gives back. The early tests cover defaults, the
 * repair of bad values and the removal of keys. The later ones damage the file, leave the remains
 * of killed saves beside it, or put links in the way of saving and opening. Stores write through
 * the fixture's domain, so a test that reopens it builds its store afterwards.
 */
#include "Support/SettingsStore.h"
#include "FileModes.h"
#include "FolderSnapshot.h"
#include "FolderSwapper.h"
#include "KilledSave.h"
#include "PrivateFiles.h"
#include "ScopedEnvironment.h"
#include "StateDirectoryTest.h"
#include "Support/DefaultsDomains.h"
#include "Support/JsonSettingsFormat.h"
#include "WaitScale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <QSignalSpy>

using namespace vrell;
using vrell::testing::leaveKilledSave;

namespace {

// The language tests depend on what is in this list and what is not: "tl" must be accepted, while
// "xx" must be absent so that it can stand for an unsupported code.
const QStringList supportedCodes{QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("tl")};

} // namespace

class SettingsStoreTest : public vrell::testing::StateDirectoryTest {
protected:
    void SetUp() override
    {
        // The base goes first because the domain opened next is expected to be the suite that
        // defaultsSuite() names.
        StateDirectoryTest::SetUp();
        domain = DefaultsDomains::openShared();
    }

    // Stores the value as it is, past the setters of SettingsStore, so that wrong types and values
    // out of range reach the reading rules. A failed assertion here returns from seed alone; the
    // calling test runs on, marked as failed.
    void seed(const QString &key, const QVariant &value)
    {
        domain->setValue(key, value);
        ASSERT_TRUE(DefaultsDomains::save(*domain));
    }

    // A folder of the user's elsewhere, holding a file named as the domain's,
    // for a link to lead to.
    QString folderElsewhere() const
    {
        // The file says liveTyping is false, so a save of true that followed a link would show in
        // its content. Calling this again writes the same text anew.
        const QString folder = temporaryPath(QStringLiteral("Documents"));
        QDir().mkpath(folder);
        PrivateFiles::writeAtomically(folder + QLatin1Char('/') + defaultsSuite() + QStringLiteral(".json"),
                                      R"({"liveTyping": false})");
        return folder;
    }

    // Stores write through this object, so no store may still be in use when a test resets or
    // replaces it.
    std::unique_ptr<QSettings> domain;
};

TEST_F(SettingsStoreTest, EmptyDomainGivesEveryDefault)
{
    SettingsStore store(*domain, supportedCodes);
    // The members are key code, modifiers and whether the key is itself a modifier, in the order
    // the stored JSON names them.
    EXPECT_EQ(store.hotkey(), (Hotkey{58, 0, true}));
    EXPECT_EQ(store.meetingHotkey(), (Hotkey{46, 0x140000, false}));
    EXPECT_TRUE(store.meetingShortcutEnabled());
    EXPECT_EQ(store.polishLevel(), PolishLevel::Standard);
    // An assertion and not an expectation, because first() below must not be called on an empty
    // list.
    ASSERT_EQ(store.replacements().size(), 1);
    EXPECT_EQ(store.replacements().first().pattern, QStringLiteral("velmor vrell"));
    EXPECT_EQ(store.replacements().first().replacement, QStringLiteral("Velmora Vrell"));
    EXPECT_TRUE(store.snippets().isEmpty());
    EXPECT_TRUE(store.soundCues() && store.handsFree() && store.historyEnabled());
    EXPECT_EQ(store.historyLimit(), 100);
    EXPECT_FALSE(store.liveTyping() || store.spokenPunctuation() || store.launchAtLogin()
                 || store.onboardingComplete());
    EXPECT_FALSE(store.meetingNotesEnabled() || store.meetingAutoDetect() || store.meetingKeepRecordings()
                 || store.meetingCalendarLinking() || store.meetingDiarization());
    EXPECT_EQ(store.meetingRetentionDays(), 30);
    EXPECT_EQ(store.recognitionMode(), RecognitionMode::Fast);
    EXPECT_EQ(store.recognitionLanguage(), std::nullopt);
    EXPECT_EQ(store.microphoneUID(), std::nullopt);
    EXPECT_TRUE(store.meetingSetupNeedsIntroduction());
    // Defaults are answered at reading and never stored by creating a store, so a key found in the
    // domain means that something set it.
    EXPECT_TRUE(domain->allKeys().isEmpty()) << "nothing is written at creation";
}

// One raw stored value and the condition a store must meet after reading it. The condition gets a
// const store, so it can only look.
struct ReadingCase {
    const char *name;
    QString key;
    QVariant stored;
    std::function<bool(const SettingsStore &)> check;
};

TEST_F(SettingsStoreTest, ReadingRulesRepairWhatIsStored)
{
    // A number of the right type is clamped to its range: -5 becomes 0 and 5000 becomes 1000. A
    // value of the wrong type gives the default instead, so the string "7" reads as 100 and not as
    // 7. Enumerated strings are matched with their case, so "Light" falls back to Standard. Flags
    // differ among themselves: the meeting shortcut and the sound cues keep their default of true
    // for "false" and 0, while launch at login accepts "YES" and onboarding accepts 1.
    const QList<ReadingCase> cases{
        {"limit below range", SettingsKeys::historyLimit, -5,
         [](const SettingsStore &s) { return s.historyLimit() == 0; }},
        {"limit above range", SettingsKeys::historyLimit, 5000,
         [](const SettingsStore &s) { return s.historyLimit() == 1000; }},
        {"limit of wrong type", SettingsKeys::historyLimit, QStringLiteral("7"),
         [](const SettingsStore &s) { return s.historyLimit() == 100; }},
        {"retention out of range", SettingsKeys::meetingRetentionDays, 0,
         [](const SettingsStore &s) { return s.meetingRetentionDays() == 1; }},
        {"level with capital", SettingsKeys::polishLevel, QStringLiteral("Light"),
         [](const SettingsStore &s) { return s.polishLevel() == PolishLevel::Standard; }},
        {"level light", SettingsKeys::polishLevel, QStringLiteral("light"),
         [](const SettingsStore &s) { return s.polishLevel() == PolishLevel::Light; }},
        {"mode other", SettingsKeys::recognitionMode, QStringLiteral("Multilingual"),
         [](const SettingsStore &s) { return s.recognitionMode() == RecognitionMode::Fast; }},
        {"mode multilingual", SettingsKeys::recognitionMode, QStringLiteral("multilingual"),
         [](const SettingsStore &s) { return s.recognitionMode() == RecognitionMode::Multilingual; }},
        {"unsupported language", SettingsKeys::recognitionLanguage, QStringLiteral("xx"),
         [](const SettingsStore &s) { return !s.recognitionLanguage(); }},
        {"supported language", SettingsKeys::recognitionLanguage, QStringLiteral("tl"),
         [](const SettingsStore &s) { return s.recognitionLanguage() == QStringLiteral("tl"); }},
        {"shortcut flag as string", SettingsKeys::meetingShortcutEnabled, QStringLiteral("false"),
         [](const SettingsStore &s) { return s.meetingShortcutEnabled(); }},
        {"sound cues as number", SettingsKeys::soundCues, 0, [](const SettingsStore &s) { return s.soundCues(); }},
        {"launch as yes string", SettingsKeys::launchAtLogin, QStringLiteral("YES"),
         [](const SettingsStore &s) { return s.launchAtLogin(); }},
        {"onboarding as number", SettingsKeys::onboardingComplete, 1,
         [](const SettingsStore &s) { return s.onboardingComplete(); }},
        {"negative setup version", SettingsKeys::meetingSetupSeenVersion, -3,
         [](const SettingsStore &s) { return s.meetingSetupSeenVersion() == 0; }},
        {"empty replacement list", SettingsKeys::replacements, QByteArray("[]"),
         [](const SettingsStore &s) { return s.replacements().isEmpty(); }},
        {"replacements not a list", SettingsKeys::replacements, QByteArray("{}"),
         [](const SettingsStore &s) { return s.replacements().size() == 1; }},
        {"replacements as string", SettingsKeys::replacements, QStringLiteral("[]"),
         [](const SettingsStore &s) { return s.replacements().size() == 1; }},
        {"hotkey missing member", SettingsKeys::hotkey, QByteArray(R"({"keyCode":1,"modifiers":0})"),
         [](const SettingsStore &s) { return s.hotkey() == Hotkey::defaultDictation(); }},
        {"hotkey valid", SettingsKeys::hotkey,
         QByteArray(R"({"keyCode":96,"modifiers":1048576,"isModifierKey":false})"),
         [](const SettingsStore &s) {
             // 1048576 in the stored JSON is 0x100000, so all three members come through. The case
             // before this one lacks isModifierKey and gets the default shortcut whole, not a
             // mixture of stored and default members.
             return s.hotkey() == Hotkey{96, 0x100000, false};
         }},
        {"snippets malformed", SettingsKeys::snippets, QByteArray("[{]"),
         [](const SettingsStore &s) { return s.snippets().isEmpty(); }},
        {"overrides with non-Boolean", SettingsKeys::meetingAppOverrides,
         QVariantMap{{QStringLiteral("us.zoom.xos"), true}, {QStringLiteral("a.b"), 1}},
         [](const SettingsStore &s) { return s.meetingAppOverrides().isEmpty(); }},
        {"overrides filtered", SettingsKeys::meetingAppOverrides,
         QVariantMap{{QStringLiteral("us.zoom.xos"), true}, {QStringLiteral("zoom"), false}},
         [](const SettingsStore &s) {
             // The two override cases show two degrees of repair. A value that is not Boolean
             // discards the whole map, even its good us.zoom.xos entry, whereas the unsuitable
             // name "zoom" is dropped alone and its neighbour stays.
             return s.meetingAppOverrides() == QMap<QString, bool>{{QStringLiteral("us.zoom.xos"), true}};
         }},
        {"summary language invalid", SettingsKeys::meetingSummaryLanguage, QStringLiteral("english"),
         [](const SettingsStore &s) { return !s.meetingSummaryLanguage(); }},
        {"microphone of wrong type", SettingsKeys::microphoneUID, 5,
         [](const SettingsStore &s) { return !s.microphoneUID(); }},
    };
    for (const auto &example : cases) {
        // Without the clearing, a key from an earlier case would still be there and could decide
        // the outcome of a later one.
        domain->clear();
        seed(example.key, example.stored);
        const SettingsStore store(*domain, supportedCodes);
        // An expectation carrying the case's name, so one broken rule does not hide the results of
        // the cases after it.
        EXPECT_TRUE(example.check(store)) << example.name;
    }
}

TEST_F(SettingsStoreTest, AssignmentsPersistAndSelfCorrect)
{
    {
        // The inner block ends the store before the domain is opened a second time below.
        SettingsStore store(*domain, supportedCodes);
        QSignalSpy changes(&store, &SettingsStore::changed);
        // The two limits are corrected at different moments. This one is stored as given, 5000,
        // and clamped to 1000 when read; the retention days are clamped on assignment, so 400 is
        // stored as 365.
        store.setHistoryLimit(5000);
        store.setMeetingRetentionDays(0);
        EXPECT_EQ(store.meetingRetentionDays(), 1);
        store.setMeetingRetentionDays(400);
        EXPECT_EQ(store.meetingRetentionDays(), 365);
        // The surrounding spaces are trimmed before the value is judged, so the tag is kept and
        // not rejected.
        store.setMeetingSummaryLanguage(QStringLiteral("  en-US  "));
        EXPECT_EQ(store.meetingSummaryLanguage(), QStringLiteral("en-US"));
        // Just the first of the four names survives: "zoom" has no dot, "a_b.c" holds an
        // underscore and "a b.c" a space.
        store.setMeetingAppOverrides({{QStringLiteral("us.zoom.xos"), true},
                                      {QStringLiteral("zoom"), true},
                                      {QStringLiteral("a_b.c"), true},
                                      {QStringLiteral("a b.c"), true}});
        EXPECT_EQ(store.meetingAppOverrides().keys(), QStringList{QStringLiteral("us.zoom.xos")});
        // An unsupported code is stored all the same. The domain holds "xx" afterwards, while the
        // reopened store answers that no language is chosen.
        store.setRecognitionLanguage(QStringLiteral("xx"));
        store.setPolishLevel(PolishLevel::Light);
        store.setHotkey(Hotkey{96, 0x100000, false});
        store.setMicrophoneUID(QStringLiteral("alsa_input.usb"));
        store.setSnippets({Snippet{QUuid::createUuid(), QStringLiteral("sig"), QStringLiteral("Best")}});
        // With false the review counts as seen but not as completed: the seen version becomes 1
        // and the completed version stays 0, which is enough to end the introduction.
        store.recordMeetingSetupReview(false);
        EXPECT_FALSE(store.meetingSetupNeedsIntroduction());
        // The store is assigned to eleven times above. The bound is a lower one, so the test does
        // not depend on the exact number of signals; the first argument of each names the key that
        // changed.
        EXPECT_GE(changes.count(), 10);
        EXPECT_EQ(changes.first().first().toString(), SettingsKeys::historyLimit);
    }
    // Read from the domain and not from the store, to tell what was stored from what the reading
    // rules make of it.
    EXPECT_EQ(domain->value(SettingsKeys::historyLimit), QVariant(qlonglong(5000)));
    EXPECT_EQ(domain->value(SettingsKeys::meetingRetentionDays), QVariant(qlonglong(365)));
    EXPECT_EQ(domain->value(SettingsKeys::recognitionLanguage), QVariant(QStringLiteral("xx")));
    EXPECT_EQ(domain->value(SettingsKeys::polishLevel), QVariant(QStringLiteral("light")));

    // No save is called for in this test, so what the second opening finds was put there by the
    // setters themselves.
    auto reopened = DefaultsDomains::openShared();
    const SettingsStore store(*reopened, supportedCodes);
    EXPECT_EQ(store.historyLimit(), 1000);
    EXPECT_EQ(store.meetingSummaryLanguage(), QStringLiteral("en-US"));
    EXPECT_EQ(store.recognitionLanguage(), std::nullopt);
    EXPECT_EQ(store.hotkey(), (Hotkey{96, 0x100000, false}));
    EXPECT_EQ(store.microphoneUID(), QStringLiteral("alsa_input.usb"));
    EXPECT_EQ(store.snippets().size(), 1);
    EXPECT_EQ(store.meetingSetupSeenVersion(), 1);
    EXPECT_EQ(store.meetingSetupCompletedVersion(), 0);
}

TEST_F(SettingsStoreTest, InvalidSummaryLanguageRemovesTheKey)
{
    SettingsStore store(*domain, supportedCodes);
    store.setMeetingSummaryLanguage(QStringLiteral("de"));
    // Makes sure there is a key to remove, since the checks in the loop would also pass on a
    // domain that never held one.
    ASSERT_TRUE(domain->contains(SettingsKeys::meetingSummaryLanguage));
    // Two of the values have the wrong length and the third uses an underscore where "en-US" is
    // accepted with a hyphen. The first round removes the stored "de"; the other two show that a
    // bad value is not stored either.
    for (const char *invalid : {"english", "e", "en_US"}) {
        store.setMeetingSummaryLanguage(QString::fromLatin1(invalid));
        EXPECT_EQ(store.meetingSummaryLanguage(), std::nullopt);
        EXPECT_FALSE(domain->contains(SettingsKeys::meetingSummaryLanguage)) << invalid;
    }
}

TEST_F(SettingsStoreTest, ObsoleteKeysAreRemovedAtCreation)
{
    for (const QString &key : SettingsKeys::obsolete)
        seed(key, QStringLiteral("old"));
    // This key is seeded alongside the obsolete ones and must survive, so the cleanup is shown to
    // go by its list and not to empty the domain.
    seed(SettingsKeys::quorinSpeechConnectionPath, QStringLiteral("/tmp/connection"));
    // Creating the store is what removes the keys; no setter is called.
    const SettingsStore store(*domain, supportedCodes);
    // Each key is looked up through a new opening, so the removal must have gone beyond the object
    // the store was given.
    for (const QString &key : SettingsKeys::obsolete)
        EXPECT_FALSE(DefaultsDomains::openShared()->contains(key));
    EXPECT_EQ(store.quorinSpeechConnectionPath(), QStringLiteral("/tmp/connection"));
}

TEST_F(SettingsStoreTest, SharedDomainIsTheNamedSuite)
{
    EXPECT_EQ(QFileInfo(DefaultsDomains::filePath(*domain)).fileName(), defaultsSuite() + QStringLiteral(".json"));
    vrell::testing::ScopedEnvironment environment;
    // With the variable unset, the suite falls back to the application's own name.
    environment.unset("VELMORA_DICTATION_DEFAULTS_SUITE");
    EXPECT_EQ(QFileInfo(DefaultsDomains::filePath(*DefaultsDomains::openShared())).fileName(),
              QStringLiteral("com.velmora.dictation.json"));
    // Taken as a path, this name would lead to a file suite.json in a folder called bad. The name
    // is refused as a whole and the default suite is used.
    environment.set("VELMORA_DICTATION_DEFAULTS_SUITE", "bad/suite");
    EXPECT_EQ(QFileInfo(DefaultsDomains::filePath(*DefaultsDomains::openShared())).fileName(),
              QStringLiteral("com.velmora.dictation.json"));
}

TEST_F(SettingsStoreTest, AFileThatStopsParsingIsBackedUpAndTheNextWriteKeepsEverySetting)
{
    SettingsStore store(*domain, supportedCodes);
    // The identifiers are made here and compared after decoding, so a list that came back with new
    // identifiers would fail.
    const Snippet snippet{QUuid::createUuid(), QStringLiteral("my address"), QStringLiteral("1 Main Street")};
    const Replacement replacement{QUuid::createUuid(), QStringLiteral("vrel"), QStringLiteral("Vrell")};
    store.setSnippets({snippet});
    store.setReplacements({replacement});
    store.setHistoryLimit(42);
    const QString path = DefaultsDomains::filePath(*domain);
    QByteArray edited = *PrivateFiles::read(path);
    // A hand edit that drops a comma between two members.
    const qsizetype comma = edited.indexOf(",\n");
    // indexOf gives -1 when the text is not found, so this confirms that there is a comma to drop
    // before the file is damaged.
    ASSERT_GT(comma, 0) << edited.constData();
    // One byte goes and the newline stays. Everything else in the file is still as it was saved,
    // but the whole no longer parses.
    edited.remove(comma, 1);
    PrivateFiles::writeAtomically(path, edited);

    // This one assignment meets the damaged file. It has to set that file aside and then write the
    // new value together with the snippets, replacements and limit set earlier, which the file can
    // no longer supply.
    store.setSoundCues(false);

    const QStringList backups = QDir(QFileInfo(path).path())
                                    .entryList({QFileInfo(path).fileName() + QStringLiteral(".*.bak")}, QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    // The backup matches the damaged text byte for byte, so whatever was edited by hand can still
    // be recovered from it.
    EXPECT_EQ(*PrivateFiles::read(QFileInfo(path).path() + QLatin1Char('/') + backups.first()), edited);
    const auto written = JsonSettingsFormat::decode(*PrivateFiles::read(path));
    ASSERT_TRUE(written) << "the file parses again";
    EXPECT_EQ(written->value(SettingsKeys::soundCues), QVariant(false));
    EXPECT_EQ(written->value(SettingsKeys::historyLimit), QVariant(qlonglong(42)));
    // Replacements and snippets are stored as encoded bytes within the settings, so they are
    // decoded before they are compared.
    EXPECT_EQ(Replacement::decodeList(written->value(SettingsKeys::replacements).toByteArray()),
              QList<Replacement>{replacement});
    EXPECT_EQ(Snippet::decodeList(written->value(SettingsKeys::snippets).toByteArray()), QList<Snippet>{snippet});

    // The file parses again by now, so a further save must not add a second backup.
    store.setLiveTyping(true);
    EXPECT_EQ(QDir(QFileInfo(path).path())
                  .entryList({QFileInfo(path).fileName() + QStringLiteral(".*.bak")}, QDir::Files)
                  .size(),
              1);
}

TEST_F(SettingsStoreTest, OpeningASuiteNarrowsItsModeAndSetsAsideAnOversizedFile)
{
    const QString path = DefaultsDomains::filePath(*domain);
    // Closed before the file is replaced, so that the new content is met by an opening and not by
    // a domain that already holds values of its own.
    domain.reset();
    PrivateFiles::writeAtomically(path, R"({"liveTyping": true})");
    // Qt keeps one hexadecimal digit each for owner, user, group and others, and 6 is read and
    // write. The file is thus open to everybody until the next opening narrows it to 0600.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions(0x6666)));
    domain = DefaultsDomains::openShared();
    EXPECT_EQ(vrell::testing::fileMode(path), 0600);
    // The default is false, so true shows that the content was read and that narrowing the mode
    // did not cost any settings.
    EXPECT_TRUE(SettingsStore(*domain, supportedCodes).liveTyping());
    domain.reset();

    // The text is well-formed JSON with 17 MiB of padding, so its size is the one thing that can
    // keep the opening from using it.
    QByteArray oversized = R"({"liveTyping": true, "padding": ")";
    oversized.append(QByteArray(17 * 1024 * 1024, 'x')).append("\"}");
    PrivateFiles::writeAtomically(path, oversized);
    domain = DefaultsDomains::openShared();
    // The file set aside says true, so false can only be the default.
    EXPECT_FALSE(SettingsStore(*domain, supportedCodes).liveTyping()) << "the settings start afresh";
    EXPECT_EQ(vrell::testing::fileMode(path), 0600);
    const QStringList backups = QDir(QFileInfo(path).path())
                                    .entryList({QFileInfo(path).fileName() + QStringLiteral(".*.bak")}, QDir::Files);
    // A single backup also shows that the first opening, which merely narrowed the mode, set
    // nothing aside.
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(QFileInfo(QFileInfo(path).path() + QLatin1Char('/') + backups.first()).size(), oversized.size());
}

// A process killed in the middle of a save leaves the save's temporary file
// beside the settings. The next opening removes what our own writer left; a
// file named as QSettings' writer ("<file>.XXXXXX") or an earlier version
// named its temporaries may be the user's own copy: one that holds settings
// stays as it is, one that does not is moved aside as a backup. Nothing else
// is touched.
TEST_F(SettingsStoreTest, OpeningClearsWhatAKilledSaveLeftAndKeepsTheUsersCopies)
{
    const QString path = DefaultsDomains::filePath(*domain);
    const QString folder = QFileInfo(path).path();
    const QString name = QFileInfo(path).fileName();
    const auto inFolder = [&](const QString &entry) { return folder + QLatin1Char('/') + entry; };
    // Gives the suite a complete file, from which both the broken leftovers and the intact copies
    // below are made.
    domain->setValue(QStringLiteral("hotkey"), QVariantMap{{QStringLiteral("keyCode"), 96}});
    ASSERT_TRUE(DefaultsDomains::save(*domain));
    domain.reset();
    const QByteArray settings = *PrivateFiles::read(path);
    // Half of the file followed by a member cut off in the middle of its value. It cannot parse,
    // so it counts as holding no settings.
    const QByteArray halfWritten = settings.left(settings.size() / 2) + R"("liveTyping": tr)";

    // A save of ours killed before its rename.
    leaveKilledSave(path, folder, halfWritten);
    // The temporary's name begins with a dot, and entryList leaves such files out unless Hidden is
    // asked for.
    const QStringList killedSaves = QDir(folder).entryList({QLatin1Char('.') + name + QStringLiteral(".*")},
                                                           QDir::Files | QDir::Hidden);
    ASSERT_EQ(killedSaves.size(), 1);
    // One of QSettings' saves killed halfway: it may as well be the user's.
    const QString inDoubt = inFolder(name + QStringLiteral(".kQzXwb"));
    PrivateFiles::writeAtomically(inDoubt, halfWritten);

    // The user's copies of the file, named as a save's temporary may be.
    const QStringList copies{name + QStringLiteral(".backup"), name + QStringLiteral(".Backup"),
                             name + QStringLiteral(".old001"), name + QStringLiteral(".orig12"),
                             name + QStringLiteral(".save01"), QLatin1Char('.') + name + QStringLiteral(".backup")};
    // Each of these suffixes is six letters or digits long, "backup" as much as "old001", just
    // like the .kQzXwb above. The name therefore cannot decide, and the complete settings inside
    // are what keeps these files in place.
    for (const QString &copy : copies) {
        QFile file(inFolder(copy));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(settings), settings.size());
    }
    // Names alike that are not a save's temporary file of this suite.
    const QString outside = temporaryPath(QStringLiteral("outside.json"));
    PrivateFiles::writeAtomically(outside, "{}");
    // The content is not settings, so these files are protected by their names alone: suffixes of
    // three, five and seven letters, another file's name, and six characters of which one is a
    // hyphen.
    const QStringList others{name + QStringLiteral(".bak"), name + QStringLiteral(".AbCdE"),
                             name + QStringLiteral(".AbCdEfG"), QStringLiteral("other.json.AbCdEf"),
                             name + QStringLiteral(".Ab-dEf")};
    for (const QString &other : others)
        PrivateFiles::writeAtomically(inFolder(other), "kept");
    // The link and the subfolder below have fitting six-letter suffixes. What keeps them is that
    // they are not regular files.
    const QString link = name + QStringLiteral(".LnKaBc");
    ASSERT_TRUE(QFile::link(outside, inFolder(link)));
    const QString subfolder = name + QStringLiteral(".DiRaBc");
    ASSERT_TRUE(QDir(folder).mkdir(subfolder));

    domain = DefaultsDomains::openShared();
    EXPECT_FALSE(QFileInfo::exists(inFolder(killedSaves.first()))) << "our own killed save is removed";
    EXPECT_FALSE(QFileInfo::exists(inDoubt));
    // The backup's name extends the leftover's own, so it can be traced to the file it came from.
    const QStringList setAside = QDir(folder).entryList({name + QStringLiteral(".kQzXwb.*.bak")}, QDir::Files);
    EXPECT_EQ(setAside.size(), 1) << "a file in doubt is moved aside, not deleted";
    for (const QString &backup : setAside)
        EXPECT_EQ(PrivateFiles::read(inFolder(backup)), halfWritten);
    for (const QString &copy : copies)
        EXPECT_EQ(PrivateFiles::read(inFolder(copy)), settings) << copy.toStdString();
    for (const QString &other : others)
        EXPECT_EQ(PrivateFiles::read(inFolder(other)), QByteArray("kept")) << other.toStdString();
    EXPECT_TRUE(QFileInfo(inFolder(link)).isSymLink());
    EXPECT_TRUE(QFileInfo(inFolder(subfolder)).isDir());
    // The link's target must be intact too, since handling the link by its path could have reached
    // through it.
    EXPECT_EQ(PrivateFiles::read(outside), QByteArray("{}"));
    EXPECT_FALSE(SettingsStore(*domain, supportedCodes).liveTyping()) << "the settings file was never replaced";
}

// A save opens the suite's folder from the configuration folder down and
// reads and writes its file as an entry of that folder, following no link:
// a folder or file that is a link has nothing outside written, and the save
// fails, is told once, keeps the setting in memory and writes it, with every
// other change kept meanwhile, once the link is gone.
TEST_F(SettingsStoreTest, ASaveThatMeetsALinkChangesNothingOutsideAndIsToldOnce)
{
    const QString path = DefaultsDomains::filePath(*domain);
    const QString outside = folderElsewhere();
    const QString outsideCopy = outside + QLatin1Char('/') + QFileInfo(path).fileName();
    // Taken before any link exists, as the state that each later look at the folder must match.
    const auto untouched = vrell::testing::folderSnapshot(outside);
    const QString aside = temporaryPath(QStringLiteral("aside"));
    // Each case names the entry that is moved away, and what the link put in its place leads to.
    const struct {
        const char *name;
        QString replaced;
        QString target;
    } cases[] = {
        {"the suite's folder", QFileInfo(path).path(), outside},
        {"the suite's file", path, outsideCopy},
    };
    for (const auto &link : cases) {
        SCOPED_TRACE(link.name);
        // Opened while the real folder and file are in place, so the link is met by a save and not
        // by the opening.
        domain = DefaultsDomains::openShared();
        SettingsStore store(*domain, supportedCodes);
        QSignalSpy told(&store, &SettingsStore::saveFailedChanged);
        // The real entry is moved and not deleted, because the second half of the round puts it
        // back and saves into it.
        ASSERT_TRUE(QDir().rename(link.replaced, aside));
        ASSERT_TRUE(QFile::link(link.target, link.replaced));

        store.setLiveTyping(true);
        // A second save fails while the first failure still stands. The signal reports a change of
        // state, so its count stays at one.
        store.setHistoryLimit(42);
        EXPECT_TRUE(store.saveFailed());
        EXPECT_EQ(told.count(), 1) << "told once, however many saves failed";
        EXPECT_EQ(vrell::testing::folderSnapshot(outside), untouched);
        EXPECT_TRUE(store.liveTyping());
        EXPECT_EQ(domain->value(SettingsKeys::liveTyping), QVariant(true)) << "the setting holds in memory";

        // Removing a symbolic link removes the link itself and leaves what it points to.
        ASSERT_TRUE(QFile::remove(link.replaced));
        ASSERT_TRUE(QDir().rename(aside, link.replaced));
        // A setting that neither failed save touched. Its save must clear the failure and carry
        // the two values kept in memory along with it.
        store.setSoundCues(false);
        EXPECT_FALSE(store.saveFailed());
        const auto written = JsonSettingsFormat::decode(*PrivateFiles::read(path));
        ASSERT_TRUE(written);
        EXPECT_EQ(written->value(SettingsKeys::liveTyping), QVariant(true));
        EXPECT_EQ(written->value(SettingsKeys::historyLimit), QVariant(qlonglong(42)));
        EXPECT_EQ(written->value(SettingsKeys::soundCues), QVariant(false));
        EXPECT_EQ(vrell::testing::fileMode(path), 0600);
    }
}

// The suite's folder, or its file, exchanged for a link to one elsewhere as
// fast as another process can while settings are saved: nothing outside is
// written or made, a save that meets the link fails, and with the folder
// exchanged every save that succeeded is in the file afterwards.
TEST_F(SettingsStoreTest, ASuiteFolderOrFileSwappedForALinkDuringSavesLeadsNothingOutside)
{
    const QString path = DefaultsDomains::filePath(*domain);
    const QString outside = folderElsewhere();
    const QString outsideCopy = outside + QLatin1Char('/') + QFileInfo(path).fileName();
    const auto untouched = vrell::testing::folderSnapshot(outside);
    const struct {
        const char *name;
        QString swapped;
        QString link;
        QString target;
        // Tells whether saved values can be looked for afterwards. Exchanging the folder leaves
        // the file inside it alone, but exchanging the file itself can put an older one back over
        // a newer one.
        bool savesStayPut;
    } cases[] = {
        {"the suite's folder", QFileInfo(path).path(), temporaryPath(QStringLiteral("swap-link")), outside, true},
        // The exchanges move the suite's own files about, as another writer
        // putting back an older file would.
        {"the suite's file", path, QFileInfo(path).path() + QStringLiteral("/swap-link"), outsideCopy, false},
    };
    // Slower builds run fewer trials: a slowdown of 4 gives 50 in place of 200.
    const int trials = int(200 / vrell::testing::buildSlowdown());
    for (const auto &swap : cases) {
        SCOPED_TRACE(swap.name);
        domain = DefaultsDomains::openShared();
        int changedOutside = 0;
        int failed = 0;
        QStringList saved;
        for (int trial = 0; trial < trials; ++trial) {
            // QFile::link does not replace an existing entry, so whatever is left at that path has
            // to go first.
            QFile::remove(swap.link);
            ASSERT_TRUE(QFile::link(swap.target, swap.link));
            // Each trial writes a key of its own, so a lost save can be named afterwards.
            const QString key = QStringLiteral("trial%1").arg(trial);
            domain->setValue(key, trial);
            bool acknowledged = false;
            {
                // The inner block confines the exchanges to the save, and the folder outside is
                // looked at after the swapper is gone.
                vrell::testing::FolderSwapper swapper(swap.swapped, swap.link);
                acknowledged = DefaultsDomains::save(*domain);
            }
            if (acknowledged)
                saved.append(key);
            else
                ++failed;
            if (vrell::testing::folderSnapshot(outside) != untouched) {
                ++changedOutside;
                folderElsewhere();
            }
        }
        QFile::remove(swap.link);
        EXPECT_EQ(changedOutside, 0) << "of " << trials << " saves, " << failed << " refused";
        // The check for lost values holds for the folder case alone, for the reason given with the
        // cases.
        if (!swap.savesStayPut)
            continue;
        const auto written = JsonSettingsFormat::decode(*PrivateFiles::read(path));
        ASSERT_TRUE(written);
        QStringList lost;
        for (const QString &key : saved) {
            // "trial" has five letters, so mid(5) turns "trial17" into 17, the value that was
            // stored under that key.
            if (written->value(key) != QVariant(qlonglong(key.mid(5).toInt())))
                lost.append(key);
        }
        EXPECT_TRUE(lost.isEmpty()) << lost.size() << " of " << saved.size() << " saved settings lost, the first "
                                    << lost.value(0).toStdString();
    }
}

// The opening's sweep of what killed saves left looks at, removes and moves
// aside entries of the folder it opened, never a path: with the suite's
// folder exchanged for a link to one elsewhere as fast as another process
// can, the files there named as our writer's and QSettings' leftovers stay as
// they are, whether the opening goes on or is refused.
TEST_F(SettingsStoreTest, TheOpeningsSweepOfAFolderSwappedForALinkTouchesNothingOutside)
{
    const QFileInfo file(DefaultsDomains::filePath(*domain));
    const QString name = file.fileName();
    const QString outside = folderElsewhere();
    // The path was taken beforehand, so the domain can be closed and the trials below do all the
    // opening.
    domain.reset();
    // One leftover of each kind: a hidden one with our writer's ending, which a sweep deletes, and
    // one with a six-letter suffix, which it would move aside.
    const QStringList leftovers{QLatin1Char('.') + name + QStringLiteral(".AbCdEf.vrell-save"),
                                name + QStringLiteral(".kQzXwb")};
    // The text is not settings, so a sweep that reached these files outside would remove or rename
    // them and the snapshot would differ.
    const auto leaveLeftovers = [&](const QString &folder) {
        for (const QString &leftover : leftovers)
            PrivateFiles::writeAtomically(folder + QLatin1Char('/') + leftover, "half a save");
    };
    leaveLeftovers(outside);
    const auto untouched = vrell::testing::folderSnapshot(outside);
    const QString link = temporaryPath(QStringLiteral("swap-link"));
    const int trials = int(200 / vrell::testing::buildSlowdown());
    int changedOutside = 0;
    int refused = 0;
    for (int trial = 0; trial < trials; ++trial) {
        // Laid down anew in the suite's own folder for each trial, since an earlier opening may
        // have swept it, and the sweep needs something to work on.
        leaveLeftovers(file.path());
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(outside, link));
        {
            vrell::testing::FolderSwapper swapper(file.path(), link);
            // A FileError means that the opening was refused, which is allowed here. Another kind
            // of exception is not caught and fails the test.
            try {
                DefaultsDomains::openSuite(defaultsSuite());
            } catch (const FileError &) {
                ++refused;
            }
        }
        // Compared after both outcomes, because a refused opening may not have touched anything
        // outside either.
        if (vrell::testing::folderSnapshot(outside) != untouched) {
            ++changedOutside;
            folderElsewhere();
            leaveLeftovers(outside);
        }
    }
    EXPECT_EQ(changedOutside, 0) << "of " << trials << " openings, " << refused << " refused";
}
