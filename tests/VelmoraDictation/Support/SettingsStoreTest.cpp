#include "Support/SettingsStore.h"
#include "FileModes.h"
#include "KilledSave.h"
#include "PrivateFiles.h"
#include "ScopedEnvironment.h"
#include "StateDirectoryTest.h"
#include "Support/DefaultsDomains.h"
#include "Support/JsonSettingsFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <QSignalSpy>

using namespace vrell;
using vrell::testing::leaveKilledSave;

namespace {

const QStringList supportedCodes{QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("tl")};

} // namespace

class SettingsStoreTest : public vrell::testing::StateDirectoryTest {
protected:
    void SetUp() override
    {
        StateDirectoryTest::SetUp();
        domain = DefaultsDomains::openShared();
    }

    void seed(const QString &key, const QVariant &value)
    {
        domain->setValue(key, value);
        domain->sync();
    }

    std::unique_ptr<QSettings> domain;
};

TEST_F(SettingsStoreTest, EmptyDomainGivesEveryDefault)
{
    SettingsStore store(*domain, supportedCodes);
    EXPECT_EQ(store.hotkey(), (Hotkey{58, 0, true}));
    EXPECT_EQ(store.meetingHotkey(), (Hotkey{46, 0x140000, false}));
    EXPECT_TRUE(store.meetingShortcutEnabled());
    EXPECT_EQ(store.polishLevel(), PolishLevel::Standard);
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
    EXPECT_TRUE(domain->allKeys().isEmpty()) << "nothing is written at creation";
}

struct ReadingCase {
    const char *name;
    QString key;
    QVariant stored;
    std::function<bool(const SettingsStore &)> check;
};

TEST_F(SettingsStoreTest, ReadingRulesRepairWhatIsStored)
{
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
             return s.meetingAppOverrides() == QMap<QString, bool>{{QStringLiteral("us.zoom.xos"), true}};
         }},
        {"summary language invalid", SettingsKeys::meetingSummaryLanguage, QStringLiteral("english"),
         [](const SettingsStore &s) { return !s.meetingSummaryLanguage(); }},
        {"microphone of wrong type", SettingsKeys::microphoneUID, 5,
         [](const SettingsStore &s) { return !s.microphoneUID(); }},
    };
    for (const auto &example : cases) {
        domain->clear();
        seed(example.key, example.stored);
        const SettingsStore store(*domain, supportedCodes);
        EXPECT_TRUE(example.check(store)) << example.name;
    }
}

TEST_F(SettingsStoreTest, AssignmentsPersistAndSelfCorrect)
{
    {
        SettingsStore store(*domain, supportedCodes);
        QSignalSpy changes(&store, &SettingsStore::changed);
        store.setHistoryLimit(5000);
        store.setMeetingRetentionDays(0);
        EXPECT_EQ(store.meetingRetentionDays(), 1);
        store.setMeetingRetentionDays(400);
        EXPECT_EQ(store.meetingRetentionDays(), 365);
        store.setMeetingSummaryLanguage(QStringLiteral("  en-US  "));
        EXPECT_EQ(store.meetingSummaryLanguage(), QStringLiteral("en-US"));
        store.setMeetingAppOverrides({{QStringLiteral("us.zoom.xos"), true},
                                      {QStringLiteral("zoom"), true},
                                      {QStringLiteral("a_b.c"), true},
                                      {QStringLiteral("a b.c"), true}});
        EXPECT_EQ(store.meetingAppOverrides().keys(), QStringList{QStringLiteral("us.zoom.xos")});
        store.setRecognitionLanguage(QStringLiteral("xx"));
        store.setPolishLevel(PolishLevel::Light);
        store.setHotkey(Hotkey{96, 0x100000, false});
        store.setMicrophoneUID(QStringLiteral("alsa_input.usb"));
        store.setSnippets({Snippet{QUuid::createUuid(), QStringLiteral("sig"), QStringLiteral("Best")}});
        store.recordMeetingSetupReview(false);
        EXPECT_FALSE(store.meetingSetupNeedsIntroduction());
        EXPECT_GE(changes.count(), 10);
        EXPECT_EQ(changes.first().first().toString(), SettingsKeys::historyLimit);
    }
    EXPECT_EQ(domain->value(SettingsKeys::historyLimit), QVariant(qlonglong(5000)));
    EXPECT_EQ(domain->value(SettingsKeys::meetingRetentionDays), QVariant(qlonglong(365)));
    EXPECT_EQ(domain->value(SettingsKeys::recognitionLanguage), QVariant(QStringLiteral("xx")));
    EXPECT_EQ(domain->value(SettingsKeys::polishLevel), QVariant(QStringLiteral("light")));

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
    ASSERT_TRUE(domain->contains(SettingsKeys::meetingSummaryLanguage));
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
    seed(SettingsKeys::quorinSpeechConnectionPath, QStringLiteral("/tmp/connection"));
    const SettingsStore store(*domain, supportedCodes);
    for (const QString &key : SettingsKeys::obsolete)
        EXPECT_FALSE(DefaultsDomains::openShared()->contains(key));
    EXPECT_EQ(store.quorinSpeechConnectionPath(), QStringLiteral("/tmp/connection"));
}

TEST_F(SettingsStoreTest, SharedDomainIsTheNamedSuite)
{
    EXPECT_EQ(QFileInfo(domain->fileName()).fileName(), defaultsSuite() + QStringLiteral(".json"));
    vrell::testing::ScopedEnvironment environment;
    environment.unset("VELMORA_DICTATION_DEFAULTS_SUITE");
    EXPECT_EQ(QFileInfo(DefaultsDomains::openShared()->fileName()).fileName(),
              QStringLiteral("com.velmora.dictation.json"));
    environment.set("VELMORA_DICTATION_DEFAULTS_SUITE", "bad/suite");
    EXPECT_EQ(QFileInfo(DefaultsDomains::openShared()->fileName()).fileName(),
              QStringLiteral("com.velmora.dictation.json"));
}

TEST_F(SettingsStoreTest, AFileThatStopsParsingIsBackedUpAndTheNextWriteKeepsEverySetting)
{
    SettingsStore store(*domain, supportedCodes);
    const Snippet snippet{QUuid::createUuid(), QStringLiteral("my address"), QStringLiteral("1 Main Street")};
    const Replacement replacement{QUuid::createUuid(), QStringLiteral("vrel"), QStringLiteral("Vrell")};
    store.setSnippets({snippet});
    store.setReplacements({replacement});
    store.setHistoryLimit(42);
    const QString path = domain->fileName();
    QByteArray edited = *PrivateFiles::read(path);
    // A hand edit that drops a comma between two members.
    const qsizetype comma = edited.indexOf(",\n");
    ASSERT_GT(comma, 0) << edited.constData();
    edited.remove(comma, 1);
    PrivateFiles::writeAtomically(path, edited);

    store.setSoundCues(false);

    const QStringList backups = QDir(QFileInfo(path).path())
                                    .entryList({QFileInfo(path).fileName() + QStringLiteral(".*.bak")}, QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(*PrivateFiles::read(QFileInfo(path).path() + QLatin1Char('/') + backups.first()), edited);
    const auto written = JsonSettingsFormat::decode(*PrivateFiles::read(path));
    ASSERT_TRUE(written) << "the file parses again";
    EXPECT_EQ(written->value(SettingsKeys::soundCues), QVariant(false));
    EXPECT_EQ(written->value(SettingsKeys::historyLimit), QVariant(qlonglong(42)));
    EXPECT_EQ(Replacement::decodeList(written->value(SettingsKeys::replacements).toByteArray()),
              QList<Replacement>{replacement});
    EXPECT_EQ(Snippet::decodeList(written->value(SettingsKeys::snippets).toByteArray()), QList<Snippet>{snippet});

    store.setLiveTyping(true);
    EXPECT_EQ(QDir(QFileInfo(path).path())
                  .entryList({QFileInfo(path).fileName() + QStringLiteral(".*.bak")}, QDir::Files)
                  .size(),
              1);
}

TEST_F(SettingsStoreTest, OpeningASuiteNarrowsItsModeAndSetsAsideAnOversizedFile)
{
    const QString path = domain->fileName();
    domain.reset();
    PrivateFiles::writeAtomically(path, R"({"liveTyping": true})");
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions(0x6666)));
    domain = DefaultsDomains::openShared();
    EXPECT_EQ(vrell::testing::fileMode(path), 0600);
    EXPECT_TRUE(SettingsStore(*domain, supportedCodes).liveTyping());
    domain.reset();

    QByteArray oversized = R"({"liveTyping": true, "padding": ")";
    oversized.append(QByteArray(17 * 1024 * 1024, 'x')).append("\"}");
    PrivateFiles::writeAtomically(path, oversized);
    domain = DefaultsDomains::openShared();
    EXPECT_FALSE(SettingsStore(*domain, supportedCodes).liveTyping()) << "the settings start afresh";
    EXPECT_EQ(vrell::testing::fileMode(path), 0600);
    const QStringList backups = QDir(QFileInfo(path).path())
                                    .entryList({QFileInfo(path).fileName() + QStringLiteral(".*.bak")}, QDir::Files);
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
    const QString path = domain->fileName();
    const QString folder = QFileInfo(path).path();
    const QString name = QFileInfo(path).fileName();
    const auto inFolder = [&](const QString &entry) { return folder + QLatin1Char('/') + entry; };
    domain->setValue(QStringLiteral("hotkey"), QVariantMap{{QStringLiteral("keyCode"), 96}});
    domain->sync();
    domain.reset();
    const QByteArray settings = *PrivateFiles::read(path);
    const QByteArray halfWritten = settings.left(settings.size() / 2) + R"("liveTyping": tr)";

    // A save of ours killed before its rename.
    leaveKilledSave(path, folder, halfWritten);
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
    for (const QString &copy : copies) {
        QFile file(inFolder(copy));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(settings), settings.size());
    }
    // Names alike that are not a save's temporary file of this suite.
    const QString outside = temporaryPath(QStringLiteral("outside.json"));
    PrivateFiles::writeAtomically(outside, "{}");
    const QStringList others{name + QStringLiteral(".bak"), name + QStringLiteral(".AbCdE"),
                             name + QStringLiteral(".AbCdEfG"), QStringLiteral("other.json.AbCdEf"),
                             name + QStringLiteral(".Ab-dEf")};
    for (const QString &other : others)
        PrivateFiles::writeAtomically(inFolder(other), "kept");
    const QString link = name + QStringLiteral(".LnKaBc");
    ASSERT_TRUE(QFile::link(outside, inFolder(link)));
    const QString subfolder = name + QStringLiteral(".DiRaBc");
    ASSERT_TRUE(QDir(folder).mkdir(subfolder));

    domain = DefaultsDomains::openShared();
    EXPECT_FALSE(QFileInfo::exists(inFolder(killedSaves.first()))) << "our own killed save is removed";
    EXPECT_FALSE(QFileInfo::exists(inDoubt));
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
    EXPECT_EQ(PrivateFiles::read(outside), QByteArray("{}"));
    EXPECT_FALSE(SettingsStore(*domain, supportedCodes).liveTyping()) << "the settings file was never replaced";
}
