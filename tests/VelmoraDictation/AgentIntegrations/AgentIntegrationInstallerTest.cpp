/*
 * Exercises the agent integration installer against a throwaway home folder and compares its
 * results with exact paths, messages, bytes and permission bits. Bundle tests decode the built-in
 * skills and feed the constructor small bundles built here. The fixture tests then resolve
 * locations from an explicit environment map, plant receipts on disk, and drive reading,
 * dismissal, locking and writing through the installer. A refusal counts as correct only if its
 * full message matches, and several tests then look at the disk to confirm that nothing changed or
 * stayed behind.
 */
#include "AgentIntegrations/AgentIntegrationInstaller.h"
#include "AgentHome.h"
#include "AgentIntegrations/AgentIntegrationsBundledSkills.h"
#include "FileModes.h"
#include "JsonReader.h"
#include "JsonWriter.h"
#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vrell;
using vrell::testing::failureOf;
using vrell::testing::fileMode;

namespace {

// Builds a bundle in which each skill has the placeholder content x, so a case can vary only the
// version and the names.
QByteArray bundleJson(const QString &version, const QStringList &names)
{
    QJsonArray skills;
    for (const QString &name : names)
        skills.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("content"), QStringLiteral("x")}});
    return JsonWriter::write(QJsonObject{{QStringLiteral("version"), version}, {QStringLiteral("skills"), skills}});
}

// Creates missing parent folders first, then truncates and rewrites the file. A failed open ends
// only this helper, because the ASSERT returns from the function it stands in; the calling test
// carries on with the failure recorded.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Gives empty bytes for a file that cannot be opened as well as for an empty one, so compare with
// non-empty bytes when the file's existence matters.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Has the accepted shape of a receipt hash, 64 lower-case hexadecimal digits. The malformed cases
// are derived from it by upper-casing it or cutting it to 63 characters.
const QString validHash = QString(64, QLatin1Char('a'));

class AgentIntegrationReceipt : public ::testing::Test {
protected:
    // Passes the temporary folder as home together with the real bundled skills. The default
    // environment is empty, which the location tests expect to resolve to folders below that home.
    AgentIntegrationInstaller installer(AgentIntegrationInstaller::Environment environment = {}) const
    {
        return AgentIntegrationInstaller(m_home.path(), std::move(environment), AgentIntegrationsBundledSkills::data());
    }
    // Resolves links in the temporary path, since a system's temporary folder can itself be
    // reached through one. The installer receives the unresolved path, yet its results are
    // expected in this canonical form, so build expectations from here and not from m_home.
    QString home() const { return QFileInfo(m_home.path()).canonicalFilePath(); }

    QTemporaryDir m_home;
};

} // namespace

TEST(AgentIntegrationBundle, BuiltInSkillsCarryTheirFrontMatterAndTools)
{
    const AgentSkillBundle bundle = AgentSkillBundle::decode(AgentIntegrationsBundledSkills::data());
    EXPECT_EQ(bundle.version, QStringLiteral("1.0.0"));
    const std::vector<std::pair<QString, QStringList>> expected = {
        {QStringLiteral("velmora-chat"), {"workspaces_list", "chat_conversations_list", "chat_messages_list"}},
        {QStringLiteral("velmora-customer-brief"),
         {"workspaces_list", "objects_types_list", "objects_record_lookup", "objects_records_query",
          "customer_brief_get"}},
        {QStringLiteral("velmora-follow-up"),
         {"workspaces_list", "phone_calls_list", "phone_call_get", "transcriptions_list", "transcription_get",
          "followup_prepare", "followup_apply", "email_status", "email_draft_save"}},
        {QStringLiteral("velmora-records"),
         {"workspaces_list", "objects_types_list", "objects_views_list", "objects_record_lookup",
          "objects_records_query", "objects_record_read", "objects_record_update"}},
    };
    // Must stop the test on a mismatch, because the loop below indexes both lists with the same
    // number. Skills are paired by position, so the order in the bundle matters too.
    ASSERT_EQ(bundle.skills.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const AgentSkillBundle::Skill &skill = bundle.skills[index];
        EXPECT_EQ(skill.name, expected[index].first);
        // Front matter has to begin at the very first character, and its name must repeat the
        // skill's own name directly before the description.
        EXPECT_TRUE(
            skill.content.startsWith(QStringLiteral("---\nname: ") + skill.name + QStringLiteral("\ndescription: ")))
            << skill.name.toStdString();
        EXPECT_TRUE(skill.content.contains(QStringLiteral("\n---\n\n# "))) << skill.name.toStdString();
        EXPECT_TRUE(skill.content.contains(QStringLiteral("on this computer"))) << skill.name.toStdString();
        // Every tool named in the text is one of the skill's own.
        const QRegularExpression toolName(QStringLiteral("`([a-z_]+)`"));
        // Any run of lower-case letters and underscores between backticks counts as a tool, so
        // quoting an ordinary word that way in a skill text fails the test. A name with a hyphen,
        // such as velmora-chat, does not match the pattern.
        QStringList named;
        for (const QRegularExpressionMatch &match : toolName.globalMatch(skill.content))
            named.append(match.captured(1));
        named.removeDuplicates();
        QStringList tools = expected[index].second;
        std::sort(named.begin(), named.end());
        std::sort(tools.begin(), tools.end());
        // With repeats removed and both lists sorted, equality works in both directions: an
        // unlisted tool in the text fails, and so does a listed tool that the text never mentions.
        EXPECT_EQ(named, tools) << skill.name.toStdString();
    }
}

TEST_F(AgentIntegrationReceipt, BundleChecksRefuseTheInstaller)
{
    const QString invalid = QStringLiteral("The bundled Velmora skills are invalid. Reinstall Velmora Vrell.");
    // Refused in turn are an empty skill list, a repeated name, an upper-case letter, a missing
    // velmora- prefix, a trailing newline and a two-part version. The newline case matters because
    // a dollar sign in a regular expression can also match just before a final newline. The last
    // row shows that digits and further hyphens are accepted; its empty message means no failure.
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {bundleJson(QStringLiteral("1.0.0"), {}), invalid},
        {bundleJson(QStringLiteral("1.0.0"), {QStringLiteral("velmora-a"), QStringLiteral("velmora-a")}), invalid},
        {bundleJson(QStringLiteral("1.0.0"), {QStringLiteral("velmora-Chat")}), invalid},
        {bundleJson(QStringLiteral("1.0.0"), {QStringLiteral("chat")}), invalid},
        {bundleJson(QStringLiteral("1.0.0"), {QStringLiteral("velmora-a\n")}), invalid},
        {bundleJson(QStringLiteral("1.0"), {QStringLiteral("velmora-a")}), invalid},
        {bundleJson(QStringLiteral("1.0.0"), {QStringLiteral("velmora-a"), QStringLiteral("velmora-b-2")}), QString()},
    };
    for (const auto &[json, message] : cases) {
        EXPECT_EQ(failureOf([&] { AgentIntegrationInstaller(m_home.path(), {}, json); }), message)
            << json.toStdString();
    }
    // Missing keys surface as a decoding error, a different exception type from the one carrying
    // the message above.
    EXPECT_THROW(AgentIntegrationInstaller(m_home.path(), {}, QByteArrayLiteral("{}")), JsonDecodeError);
}

TEST_F(AgentIntegrationReceipt, EnvironmentValuesMustBeAbsolute)
{
    for (const char *name : {"XDG_CONFIG_HOME", "CODEX_HOME"}) {
        const QString key = QString::fromLatin1(name);
        EXPECT_EQ(failureOf([&] {
                      installer({{key, QStringLiteral("relative/config")}});
                  }),
                  key + QStringLiteral(" must use an absolute path. No integration files were changed."));
        // An empty value is treated as if the variable were not set, so it must not trip the
        // absolute path check.
        EXPECT_EQ(failureOf([&] { installer({{key, QString()}}); }), QString());
    }
    EXPECT_EQ(installer({{QStringLiteral("XDG_CONFIG_HOME"), QString()}}).receiptPath(),
              home() + QStringLiteral("/.config/velmora/agent-integrations.json"));
    // The configured folder takes the place of .config, and the velmora folder is still added
    // below it.
    EXPECT_EQ(installer({{QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/elsewhere/config")}}).receiptPath(),
              QStringLiteral("/elsewhere/config/velmora/agent-integrations.json"));
    EXPECT_EQ(installer().lockPath(), home() + QStringLiteral("/.config/velmora/agent-integrations.lock"));
}

TEST_F(AgentIntegrationReceipt, LocationsFollowTheAgentsProfiles)
{
    const AgentIntegrationInstaller plain = installer();
    EXPECT_EQ(plain.configPath(AgentPlatform::claudeCode), home() + QStringLiteral("/.claude.json"));
    EXPECT_EQ(plain.configPath(AgentPlatform::codex), home() + QStringLiteral("/.codex/config.toml"));
    EXPECT_EQ(plain.configPath(AgentPlatform::cursor), home() + QStringLiteral("/.cursor/mcp.json"));
    EXPECT_EQ(plain.skillPath(AgentPlatform::claudeCode, QStringLiteral("velmora-chat")),
              home() + QStringLiteral("/.claude/skills/velmora-chat/SKILL.md"));
    // Codex and Cursor resolve to the same skill file, so a change to that file for one platform
    // affects the other as well.
    EXPECT_EQ(plain.skillPath(AgentPlatform::codex, QStringLiteral("velmora-chat")),
              home() + QStringLiteral("/.agents/skills/velmora-chat/SKILL.md"));
    EXPECT_EQ(plain.skillPath(AgentPlatform::cursor, QStringLiteral("velmora-chat")),
              home() + QStringLiteral("/.agents/skills/velmora-chat/SKILL.md"));

    // CODEX_HOME moves the configuration file only; the skills stay under the home folder.
    const AgentIntegrationInstaller codex = installer({{QStringLiteral("CODEX_HOME"), QStringLiteral("/opt/codex")}});
    EXPECT_EQ(codex.configPath(AgentPlatform::codex), QStringLiteral("/opt/codex/config.toml"));
    EXPECT_EQ(codex.skillPath(AgentPlatform::codex, QStringLiteral("velmora-chat")),
              home() + QStringLiteral("/.agents/skills/velmora-chat/SKILL.md"));

    const QString custom = QStringLiteral(
        "Claude Code uses a custom configuration directory. Set up Velmora manually in that Claude Code profile.");
    // The profile is compared after its path is tidied, so a dot segment, a trailing slash or a
    // step through other and back still counts as the standard folder. A relative .claude is
    // refused even though its name matches.
    const std::vector<std::pair<QString, QString>> profiles = {
        {home() + QStringLiteral("/.claude"), QString()},
        {home() + QStringLiteral("/./.claude/"), QString()},
        {home() + QStringLiteral("/other/../.claude"), QString()},
        {home() + QStringLiteral("/.claude-work"), custom},
        {QStringLiteral(".claude"), custom},
    };
    for (const auto &[profile, message] : profiles) {
        // Construction succeeds with a custom profile. The refusal comes only when the Claude Code
        // path is requested, which keeps Cursor and Codex usable, as the last two checks show.
        const AgentIntegrationInstaller withProfile = installer({{QStringLiteral("CLAUDE_CONFIG_DIR"), profile}});
        EXPECT_EQ(failureOf([&] { withProfile.configPath(AgentPlatform::claudeCode); }), message)
            << profile.toStdString();
        EXPECT_EQ(withProfile.configPath(AgentPlatform::cursor), home() + QStringLiteral("/.cursor/mcp.json"));
        EXPECT_EQ(withProfile.configPath(AgentPlatform::codex), home() + QStringLiteral("/.codex/config.toml"));
    }
}

TEST_F(AgentIntegrationReceipt, ValidationRefusesMalformedReceipts)
{
    const QString repair = QStringLiteral(
        "The Velmora integration receipt needs repair. No platform files were changed.");
    const QString platform = QStringLiteral(
        "The Velmora integration receipt has an invalid platform. No files were changed.");
    const QString skills = QStringLiteral(
        "The Velmora integration receipt has invalid skill names. No files were changed.");
    const QString ownership = QStringLiteral(
        "The Velmora integration receipt has invalid ownership details. No files were changed.");
    const QString entry = QStringLiteral(R"({"path":"/p","hash":"%1"})");
    // Wraps the given skills in an otherwise valid codex record. The second argument is pasted
    // straight after them, so it has to bring its own leading comma.
    const auto record = [&](const QString &skillsJson, const QString &extra = QString()) {
        return QStringLiteral(R"({"schemaVersion":1,"platforms":{"codex":{"version":"1.0.0","skills":%1%2}}})")
            .arg(skillsJson, extra);
    };
    // The expected message depends on the level at which the receipt breaks: the overall shape and
    // schema version, then the platform name and its record, then skill names, then path and hash
    // pairs. An empty file needs repair and is not a syntax error, and a version given as the
    // string "1" is refused. The last row passes with a config entry and an unrecognised
    // installedAt key.
    const std::vector<std::pair<QString, QString>> cases = {
        {QString(), repair},
        {QStringLiteral("[]"), QStringLiteral("Velmora integration receipt configuration is not a JSON object.")},
        {QStringLiteral(R"({"schemaVersion":2,"platforms":{}})"), repair},
        {QStringLiteral(R"({"schemaVersion":"1","platforms":{}})"), repair},
        {QStringLiteral(R"({"schemaVersion":1,"platforms":[]})"), repair},
        {QStringLiteral(R"({"schemaVersion":1})"), repair},
        {QStringLiteral(R"({"schemaVersion":1,"platforms":{"vscode":{"version":"1.0.0","skills":{}}}})"), platform},
        {QStringLiteral(R"({"schemaVersion":1,"platforms":{"codex":{}}})"), platform},
        {QStringLiteral(R"({"schemaVersion":1,"platforms":{"codex":{"version":"1.0","skills":{}}}})"), platform},
        {QStringLiteral(R"({"schemaVersion":1,"platforms":{"codex":{"version":"1.0.0","skills":[]}}})"), platform},
        {record(QStringLiteral(R"({"chat":%1})").arg(entry.arg(validHash))), skills},
        {record(QStringLiteral(R"({"velmora-chat":%1})").arg(entry.arg(validHash.toUpper()))), ownership},
        {record(QStringLiteral(R"({"velmora-chat":%1})").arg(entry.arg(validHash.left(63)))), ownership},
        {record(QStringLiteral(R"({"velmora-chat":{}})")), ownership},
        {record(QStringLiteral("{}"), QStringLiteral(R"(,"config":{"path":3,"hash":"%1"})").arg(validHash)), ownership},
        {record(QStringLiteral(R"({"velmora-chat":%1})").arg(entry.arg(validHash)),
                QStringLiteral(",\"config\":%1,\"installedAt\":7").arg(entry.arg(validHash))),
         QString()},
    };
    // One installer serves all the rows while the file changes beneath it, so readReceipt has to
    // look at the disk on each call.
    const AgentIntegrationInstaller subject = installer();
    for (const auto &[text, message] : cases) {
        writeFile(subject.receiptPath(), text.toUtf8());
        EXPECT_EQ(failureOf([&] { subject.readReceipt(); }), message) << text.toStdString();
    }
    // Text that is not JSON raises the decoder's own exception instead of one of the receipt
    // messages.
    writeFile(subject.receiptPath(), "{not json");
    EXPECT_THROW(subject.readReceipt(), JsonDecodeError);
}

TEST_F(AgentIntegrationReceipt, MissingReceiptHasNoPlatformsAndNoDismissal)
{
    const AgentIntegrationInstaller subject = installer();
    // With no file on disk, reading yields a usable empty receipt with a schema version and an
    // empty platforms object, so a first run is not an error.
    const QJsonObject receipt = subject.readReceipt();
    EXPECT_EQ(receipt.value(QStringLiteral("schemaVersion")), QJsonValue(1));
    EXPECT_EQ(receipt.value(QStringLiteral("platforms")), QJsonValue(QJsonObject()));
    EXPECT_FALSE(AgentIntegrationInstaller::platformRecord(receipt, AgentPlatform::codex));
    EXPECT_FALSE(subject.isOfferDismissed());
}

TEST_F(AgentIntegrationReceipt, DismissingTheOfferKeepsUnknownKeys)
{
    const AgentIntegrationInstaller subject = installer();
    // Both the top-level future key and the note inside the cursor record are unknown to the
    // receipt format, and both have to survive the rewrite.
    const QString original = QStringLiteral(
        R"({"schemaVersion":1,"future":{"a/b":[1,2]},"platforms":{"cursor":{"version":"1.0.0","skills":{},"note":"kept"}}})");
    writeFile(subject.receiptPath(), original.toUtf8());
    subject.dismissOffer();
    EXPECT_TRUE(subject.isOfferDismissed());
    // Exact bytes are compared, which fixes the output as compact, with keys in alphabetical order
    // and the slash in a/b left unescaped. Adding a key to the receipt changes this expected text.
    EXPECT_EQ(
        fileBytes(subject.receiptPath()),
        QByteArrayLiteral(
            R"({"future":{"a/b":[1,2]},"offerDismissed":true,"platforms":{"cursor":{"note":"kept","skills":{},"version":"1.0.0"}},"schemaVersion":1})"));
    // The receipt was planted by writeFile without any explicit permissions, so the rewrite itself
    // has to bring the mode to 0600.
    EXPECT_EQ(fileMode(subject.receiptPath()), 0600);
    EXPECT_FALSE(QFileInfo::exists(subject.lockPath()));
    EXPECT_EQ(AgentIntegrationInstaller::platformRecord(subject.readReceipt(), AgentPlatform::cursor)
                  ->value(QStringLiteral("note")),
              QJsonValue(QStringLiteral("kept")));
}

TEST_F(AgentIntegrationReceipt, DismissalCreatesPrivateFoldersAndRefusesAnInvalidReceipt)
{
    const AgentIntegrationInstaller subject = installer();
    subject.dismissOffer();
    // Neither folder exists beforehand, so both levels are created by the dismissal and have to be
    // closed to other users.
    EXPECT_EQ(fileMode(home() + QStringLiteral("/.config")), 0700);
    EXPECT_EQ(fileMode(home() + QStringLiteral("/.config/velmora")), 0700);
    EXPECT_EQ(fileMode(subject.receiptPath()), 0600);
    EXPECT_EQ(fileBytes(subject.receiptPath()),
              QByteArrayLiteral(R"({"offerDismissed":true,"platforms":{},"schemaVersion":1})"));

    writeFile(subject.receiptPath(), R"({"schemaVersion":3,"platforms":{}})");
    EXPECT_EQ(failureOf([&] { subject.dismissOffer(); }),
              QStringLiteral("The Velmora integration receipt needs repair. No platform files were changed."));
    // The refused receipt must keep its bytes, since overwriting it would lose what a repair could
    // still recover.
    EXPECT_EQ(fileBytes(subject.receiptPath()), QByteArrayLiteral(R"({"schemaVersion":3,"platforms":{}})"));
    // Asking about the dismissal answers false for an invalid receipt, whereas readReceipt throws
    // for one.
    EXPECT_FALSE(subject.isOfferDismissed());
    EXPECT_FALSE(QFileInfo::exists(subject.lockPath()));
}

TEST_F(AgentIntegrationReceipt, ContendedLockFailsAtOnceAndIsLeftInPlace)
{
    const AgentIntegrationInstaller subject = installer();
    // A folder at the lock path is the lock itself, so creating it by hand imitates another app
    // that holds it.
    QDir().mkpath(subject.lockPath());
    bool ran = false;
    EXPECT_EQ(failureOf([&] { subject.locked([&] { ran = true; }); }),
              QStringLiteral("Another Velmora app is changing agent integrations. If setup was interrupted, quit all "
                             "Velmora apps, remove the empty lock folder at ")
                  + subject.lockPath() + QStringLiteral(", and try again."));
    EXPECT_FALSE(ran);
    // The loser must leave the folder alone; removing it would release a lock that belongs to
    // someone else.
    EXPECT_TRUE(QFileInfo(subject.lockPath()).isDir());
}

TEST_F(AgentIntegrationReceipt, LockFolderIsPrivateAndRemovedOnEveryExit)
{
    const AgentIntegrationInstaller subject = installer();
    // Starts at a value no file mode can have, so a body that never ran shows up in the check
    // below.
    int lockMode = -1;
    subject.locked([&] { lockMode = fileMode(subject.lockPath()); });
    EXPECT_EQ(lockMode, 0700);
    EXPECT_FALSE(QFileInfo::exists(subject.lockPath()));
    EXPECT_EQ(failureOf([&] { subject.locked([] { throw AgentIntegrationFailure(QStringLiteral("body failed")); }); }),
              QStringLiteral("body failed"));
    EXPECT_FALSE(QFileInfo::exists(subject.lockPath()));
    // An exception unrelated to the installer has to pass through with its type intact, and the
    // lock must still be released.
    EXPECT_THROW(subject.locked([] { throw std::runtime_error("other"); }), std::runtime_error);
    EXPECT_FALSE(QFileInfo::exists(subject.lockPath()));
}

TEST_F(AgentIntegrationReceipt, LinkedAncestorIsNamedAndNothingIsWritten)
{
    QTemporaryDir elsewhere;
    // The link is a parent of the configured folder, not the folder itself, so checking only the
    // final path would miss it. The message has to name the link and not the inner path.
    const QString linked = home() + QStringLiteral("/linked-config");
    ASSERT_TRUE(QFile::link(elsewhere.path(), linked));
    const AgentIntegrationInstaller subject = installer(
        {{QStringLiteral("XDG_CONFIG_HOME"), linked + QStringLiteral("/inner")}});
    const QString message = QStringLiteral("Velmora cannot safely modify a linked configuration path: ") + linked;
    EXPECT_EQ(failureOf([&] { subject.readReceipt(); }), message);
    EXPECT_EQ(failureOf([&] { subject.dismissOffer(); }), message);
    EXPECT_EQ(failureOf([&] { subject.write("x", linked + QStringLiteral("/file")); }), message);
    // Proves that no folder, lock or file was created through the link by the three refused calls.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST_F(AgentIntegrationReceipt, ReadAcceptsOnlyRegularFilesWithoutBlocking)
{
    const AgentIntegrationInstaller subject = installer();
    const QString fifo = home() + QStringLiteral("/.claude.json");
    // Opening a FIFO for reading normally waits for a writer, and none exists here. An
    // implementation that opens it in blocking mode would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_THROW(subject.read(fifo), FileError);
    // A device such as this one never reaches an end, so reading until end of file would not
    // finish.
    EXPECT_THROW(subject.read(QStringLiteral("/dev/zero")), FileError);
    // A missing file gives an empty result and not an error, which lets callers tell absent from
    // unreadable.
    EXPECT_FALSE(subject.read(home() + QStringLiteral("/missing")));
    writeFile(home() + QStringLiteral("/plain"), "bytes");
    EXPECT_EQ(subject.read(home() + QStringLiteral("/plain")), QByteArrayLiteral("bytes"));
}

TEST_F(AgentIntegrationReceipt, PrivateWriteReplacesWithModeSixHundred)
{
    const AgentIntegrationInstaller subject = installer();
    const QString target = home() + QStringLiteral("/.agents/skills/velmora-chat/SKILL.md");
    // Creates .agents ahead of the installer so that it can be given mode 0750, which differs from
    // the 0700 expected for folders the installer makes.
    writeFile(home() + QStringLiteral("/.agents/keep"), "");
    QFile::setPermissions(home() + QStringLiteral("/.agents"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
    subject.write("first", target);
    subject.write("second", target);
    EXPECT_EQ(fileBytes(target), QByteArrayLiteral("second"));
    EXPECT_EQ(fileMode(target), 0600);
    // An existing folder keeps the permissions its owner chose; only the two levels created by the
    // write get 0700.
    EXPECT_EQ(fileMode(home() + QStringLiteral("/.agents")), 0750);
    EXPECT_EQ(fileMode(home() + QStringLiteral("/.agents/skills")), 0700);
    EXPECT_EQ(fileMode(home() + QStringLiteral("/.agents/skills/velmora-chat")), 0700);
    // Hidden entries are listed too, so a temporary file left over from either write would be
    // noticed.
    EXPECT_EQ(QDir(QFileInfo(target).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("SKILL.md")});
}

TEST(AgentIntegrationHash, IsLowerCaseSha256)
{
    // This is the standard SHA-256 test value for abc. Lower case matters because receipt
    // validation refuses a hash with upper-case digits.
    EXPECT_EQ(AgentIntegrationInstaller::hash("abc"),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}
