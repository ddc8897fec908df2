/*
 * Runs the agent integration installer against a test home and checks the exact bytes, file modes,
 * receipt records and status texts it leaves for Claude Code, Codex and Cursor. Each test puts
 * files in place, by hand or through install, then reads the outcome through statuses, the files
 * themselves and the receipt. The receipt ties them together: it stores a path and hash for what
 * the installer claims, and whether a file still fits its hash decides between up to date, repair
 * and review. Codex and Cursor share one skills folder, so a step for one can change the status of
 * the other.
 */
#include "AgentHome.h"
#include "AgentIntegrations/AgentIntegrationInstaller.h"
#include "BuildSettings.h"
#include "FileModes.h"
#include "JsonReader.h"
#include "JsonWriter.h"
#include "PrivateFiles.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace vrell;
using vrell::testing::AgentHome;
using vrell::testing::failureOf;
using vrell::testing::fileMode;
using State = AgentIntegrationState;

namespace {

// These paths are relative to the test home. The receipt stores absolute ones, so expected records
// pass them through m_home.file first.
const QString claudeFile = QStringLiteral(".claude.json");
const QString cursorFile = QStringLiteral(".cursor/mcp.json");
const QString codexFile = QStringLiteral(".codex/config.toml");
const QString receiptFile = QStringLiteral(".config/velmora/agent-integrations.json");

QByteArray url()
{
    return QByteArray(BuildSettings::agentMcpUrl);
}

// The entry must match byte for byte, without spaces and with type before url, because the
// recorded hash is taken over exactly this text and not over the parsed JSON.
QByteArray claudeEntry()
{
    return "{\"type\":\"http\",\"url\":\"" + url() + "\"}";
}

// Unlike Claude Code's entry this one has no type member, so the two hashes differ even though the
// address is the same.
QByteArray cursorEntry()
{
    return "{\"url\":\"" + url() + "\"}";
}

// The recorded hash covers the whole block, both marker lines and the last newline included. The
// tests also append it directly to the user's text, so it carries no blank line in front.
QByteArray codexBlock()
{
    return "# BEGIN VELMORA AGENT INTEGRATION\n[mcp_servers.velmora]\nurl = \"" + url()
        + "\"\n# END VELMORA AGENT INTEGRATION\n";
}

// Codex and Cursor get the same folder. The tests on shared skills rest on this: a file written
// for one platform is at once the other's file, while Claude Code's copies stay apart.
QString skillFolder(AgentPlatform platform)
{
    return platform == AgentPlatform::claudeCode ? QStringLiteral(".claude/skills/")
                                                 : QStringLiteral(".agents/skills/");
}

QString skillFile(AgentPlatform platform, const QString &name)
{
    return skillFolder(platform) + name + QStringLiteral("/SKILL.md");
}

class AgentIntegrationFixtures : public ::testing::Test {
protected:
    // Returns the installer by value, and most steps ask for one anew, so the tests go by what
    // lies on disk and not by what one object remembers. Tests about other profiles pass
    // CODEX_HOME or CLAUDE_CONFIG_DIR here and leave the real process environment alone.
    AgentIntegrationInstaller installer(AgentIntegrationInstaller::Environment environment = {}) const
    {
        return m_home.installer(std::move(environment));
    }

    const AgentSkillBundle &bundle() const { return m_bundle; }

    AgentIntegrationStatus status(AgentPlatform platform, AgentIntegrationInstaller::Environment environment = {}) const
    {
        // Uses the enum value as the index, so statuses must come in enum order: Claude Code 0,
        // Codex 1, Cursor 2. A list that is too short throws instead of reading past its end.
        return installer(std::move(environment)).statuses().at(size_t(platform));
    }

    // Writes only the skill files and no receipt. The result looks like a setup made by hand until
    // a test adds a record.
    void writeBuiltInSkills(AgentPlatform platform) const
    {
        for (const AgentSkillBundle::Skill &skill : m_bundle.skills)
            m_home.write(skillFile(platform, skill.name), skill.content.toUtf8());
    }

    // A platform record claiming the given skill files with their present bytes.
    QJsonObject record(const QString &version, AgentPlatform skillsOf, std::optional<QJsonObject> config = {}) const
    {
        // The hashes come from the files as they are at this moment, so the skills must be written
        // before this is called. A later edit to a file makes its claim stop fitting, which some
        // tests do on purpose.
        QJsonObject skills;
        for (const AgentSkillBundle::Skill &skill : m_bundle.skills) {
            const QString relative = skillFile(skillsOf, skill.name);
            skills.insert(
                skill.name,
                QJsonObject{{QStringLiteral("path"), m_home.file(relative)},
                            {QStringLiteral("hash"), AgentIntegrationInstaller::hash(m_home.read(relative))}});
        }
        QJsonObject result{{QStringLiteral("version"), version}, {QStringLiteral("skills"), skills}};
        // Without a config the record claims skills only, leaving the platform's connection entry
        // unclaimed.
        if (config)
            result.insert(QStringLiteral("config"), *config);
        return result;
    }

    // Replaces the whole receipt: a platform left out of the argument loses its record, and
    // offerDismissed is not carried over.
    void writeReceipt(const QJsonObject &platforms) const
    {
        m_home.write(receiptFile,
                     JsonWriter::write(
                         QJsonObject{{QStringLiteral("schemaVersion"), 1}, {QStringLiteral("platforms"), platforms}}));
    }

    QJsonObject receipt() const { return JsonReader::parseObject(m_home.read(receiptFile)).object(); }

    // A missing receipt key or platform yields an empty object and not an error, so a check that a
    // key is absent also passes when the whole record is gone.
    QJsonObject platformRecord(AgentPlatform platform) const
    {
        return receipt().value(QStringLiteral("platforms")).toObject().value(rawValue(platform)).toObject();
    }

    // GoogleTest builds a new fixture for each test, so one test's home object is not handed on to
    // the next.
    AgentHome m_home;
    // Expected skill texts come from the bundled data itself, so changing a skill's wording needs
    // no change in these tests.
    AgentSkillBundle m_bundle = AgentSkillBundle::decode(AgentIntegrationsBundledSkills::data());
};

} // namespace

TEST_F(AgentIntegrationFixtures, EmptyHomeIsNotSetUpAnywhere)
{
    const std::vector<AgentIntegrationStatus> all = installer().statuses();
    ASSERT_EQ(all.size(), 3u);
    for (size_t index = 0; index < all.size(); ++index) {
        // Fixes the order that the status helper and the numeric indexes in later tests depend on.
        EXPECT_EQ(all[index].platform, allAgentPlatforms[index]);
        EXPECT_EQ(all[index].state, State::notSetUp);
        EXPECT_EQ(all[index].detail, QStringLiteral("Add Velmora tools and skills to this agent."));
        EXPECT_FALSE(all[index].configured);
        EXPECT_FALSE(all[index].managed);
        EXPECT_FALSE(all[index].installedVersion);
        EXPECT_EQ(all[index].availableVersion, QStringLiteral("1.0.0"));
    }
    EXPECT_FALSE(installer().isOfferDismissed());
    // Taken after both statuses and isOfferDismissed have run, so neither may create a receipt, a
    // lock or a folder entry that the snapshot would list.
    EXPECT_TRUE(m_home.snapshot().empty()) << "reading writes nothing";
}

// Pins the full result of a first setup for all three platforms, from file bytes to modes to
// receipt, then asks for the status to confirm that the installer recognizes its own work.
TEST_F(AgentIntegrationFixtures, InstallWritesGoldenFilesAndReceipt)
{
    for (AgentPlatform platform : allAgentPlatforms)
        installer().install(platform);

    EXPECT_EQ(m_home.read(claudeFile), "{\"mcpServers\":{\"velmora\":" + claudeEntry() + "}}");
    EXPECT_EQ(m_home.read(cursorFile), "{\"mcpServers\":{\"velmora\":" + cursorEntry() + "}}");
    EXPECT_EQ(m_home.read(codexFile), codexBlock());
    const std::vector<std::pair<AgentPlatform, QByteArray>> entries = {{AgentPlatform::claudeCode, claudeEntry()},
                                                                       {AgentPlatform::codex, codexBlock()},
                                                                       {AgentPlatform::cursor, cursorEntry()}};
    const std::vector<std::pair<AgentPlatform, QString>> files = {{AgentPlatform::claudeCode, claudeFile},
                                                                  {AgentPlatform::codex, codexFile},
                                                                  {AgentPlatform::cursor, cursorFile}};
    // The two lists run in parallel, so entry and file at one index must belong to the same
    // platform.
    for (size_t index = 0; index < entries.size(); ++index) {
        const auto &[platform, entry] = entries[index];
        const QJsonObject stored = platformRecord(platform);
        EXPECT_EQ(stored.value(QStringLiteral("version")).toString(), QStringLiteral("1.0.0"));
        // The time differs on each run, so only its ISO format is checked.
        EXPECT_TRUE(
            QDateTime::fromString(stored.value(QStringLiteral("installedAt")).toString(), Qt::ISODate).isValid());
        // Compares whole objects, so an extra member in the record would fail as well as a wrong
        // path or hash.
        EXPECT_EQ(stored.value(QStringLiteral("config")).toObject(),
                  (QJsonObject{{QStringLiteral("path"), m_home.file(files[index].second)},
                               {QStringLiteral("hash"), AgentIntegrationInstaller::hash(entry)}}));
        EXPECT_EQ(fileMode(m_home.file(files[index].second)), 0600);
        for (const AgentSkillBundle::Skill &skill : bundle().skills) {
            const QString relative = skillFile(platform, skill.name);
            EXPECT_EQ(m_home.read(relative), skill.content.toUtf8());
            EXPECT_EQ(fileMode(m_home.file(relative)), 0600);
            EXPECT_EQ(stored.value(QStringLiteral("skills")).toObject().value(skill.name).toObject(),
                      (QJsonObject{{QStringLiteral("path"), m_home.file(relative)},
                                   {QStringLiteral("hash"), AgentIntegrationInstaller::hash(skill.content.toUtf8())}}));
        }
    }
    EXPECT_EQ(AgentIntegrationInstaller::hash(claudeEntry()),
              AgentIntegrationInstaller::hash("{\"type\":\"http\",\"url\":\"" + url() + "\"}"));
    // Installing also marks the offer as dismissed, without a separate call.
    EXPECT_EQ(receipt().value(QStringLiteral("offerDismissed")), QJsonValue(true));
    EXPECT_EQ(fileMode(m_home.file(receiptFile)), 0600);
    EXPECT_EQ(fileMode(m_home.file(QStringLiteral(".agents/skills"))), 0700);
    // The lock exists only while an install runs. One left behind would make the next install
    // refuse, as the lock case in RefusalsChangeNoByte shows.
    EXPECT_FALSE(m_home.exists(QStringLiteral(".config/velmora/agent-integrations.lock")));

    for (const AgentIntegrationStatus &status : installer().statuses()) {
        EXPECT_EQ(status.state, State::upToDate) << status.id().toStdString();
        EXPECT_TRUE(status.configured);
        EXPECT_TRUE(status.managed);
        EXPECT_EQ(status.installedVersion, status.availableVersion);
        EXPECT_EQ(status.detail, QStringLiteral("Velmora tools and skills are already in place."));
    }
}

// Repeating an install must leave the agents' files untouched, not merely equal. Inode numbers
// show the difference: a file replaced by a renamed copy has the same bytes but another inode.
TEST_F(AgentIntegrationFixtures, SecondInstallWritesNoAgentFile)
{
    for (AgentPlatform platform : allAgentPlatforms)
        installer().install(platform);
    const std::map<QString, QByteArray> before = m_home.snapshot();
    std::map<QString, ino_t> inodes;
    for (const auto &[relative, bytes] : before)
        inodes[relative] = m_home.inode(relative);
    const QJsonObject receiptBefore = receipt();

    for (AgentPlatform platform : allAgentPlatforms)
        installer().install(platform);
    EXPECT_EQ(m_home.snapshot(), before);
    for (const auto &[relative, inode] : inodes) {
        // The receipt may be written again, so only its content is compared, below.
        if (relative != receiptFile) {
            EXPECT_EQ(m_home.inode(relative), inode) << relative.toStdString() << " was rewritten";
        }
    }
    EXPECT_EQ(receipt(), receiptBefore) << "installedAt and every claim stay";
}

// Takes one Claude Code setup through its states without ever writing a receipt, so each state
// comes from comparing files with the built-in entry and skills.
TEST_F(AgentIntegrationFixtures, StatusRulesFollowTheFiles)
{
    // Entry and skills exactly as built in, without a receipt.
    m_home.write(claudeFile, "{\"mcpServers\":{\"velmora\":" + claudeEntry() + "}}");
    writeBuiltInSkills(AgentPlatform::claudeCode);
    AgentIntegrationStatus claude = status(AgentPlatform::claudeCode);
    // Everything matches but no record exists, which gives alreadySetUp with managed false. The
    // same files with a record would be upToDate.
    EXPECT_EQ(claude.state, State::alreadySetUp);
    EXPECT_TRUE(claude.configured);
    EXPECT_FALSE(claude.managed);
    EXPECT_TRUE(installer().isOfferDismissed()) << "a configured agent counts as a completed setup";

    // One skill missing.
    QFile::remove(m_home.file(skillFile(AgentPlatform::claudeCode, bundle().skills.front().name)));
    claude = status(AgentPlatform::claudeCode);
    // A missing file can be added without touching anything of the user's, so this asks to finish
    // the setup and not for a review.
    EXPECT_EQ(claude.state, State::finishSetup);
    EXPECT_EQ(claude.detail, QStringLiteral("Connection found. Add the missing Velmora skills."));
    EXPECT_FALSE(claude.configured);

    // A skill the user edited, recorded nowhere.
    writeBuiltInSkills(AgentPlatform::claudeCode);
    // The call above put the missing skill back, so this edit is the only difference left. With no
    // record to claim the text, it counts as the user's own.
    m_home.write(skillFile(AgentPlatform::claudeCode, bundle().skills.back().name), "my own notes\n");
    claude = status(AgentPlatform::claudeCode);
    EXPECT_EQ(claude.state, State::reviewSetup);
    EXPECT_EQ(claude.detail, QStringLiteral("Your existing setup needs a review."));
    EXPECT_EQ(claude.reviewDetail,
              QStringLiteral("Velmora found customized connection settings or skills. Review "
                             "them in Claude Code; your files have been kept."));
}

// A shared skill file counts as the installer's own if any platform's record has its present hash.
// The test goes through three Codex states: a stale shared file, an older version and a missing
// entry.
TEST_F(AgentIntegrationFixtures, SharedSkillsRecordedByAnotherPlatform)
{
    m_home.write(codexFile, codexBlock());
    writeBuiltInSkills(AgentPlatform::codex);
    const QString changed = skillFile(AgentPlatform::codex, bundle().skills.front().name);
    m_home.write(changed, "older shared text\n");
    const QJsonObject codexConfig{{QStringLiteral("path"), m_home.file(codexFile)},
                                  {QStringLiteral("hash"), AgentIntegrationInstaller::hash(codexBlock())}};
    // This first hashes the older text now on disk. The insert further down replaces only the
    // first skill's claim, so Codex's record no longer fits that file while Cursor's does.
    QJsonObject codex = record(QStringLiteral("1.0.0"), AgentPlatform::codex, codexConfig);
    // Codex claims the built-in bytes; Cursor claims what is on disk.
    QJsonObject codexSkills = codex.value(QStringLiteral("skills")).toObject();
    codexSkills.insert(bundle().skills.front().name,
                       QJsonObject{{QStringLiteral("path"), m_home.file(changed)},
                                   {QStringLiteral("hash"),
                                    AgentIntegrationInstaller::hash(bundle().skills.front().content.toUtf8())}});
    codex.insert(QStringLiteral("skills"), codexSkills);
    // Cursor's record is made without a config, as its only part here is to claim the older shared
    // text.
    writeReceipt({{QStringLiteral("codex"), codex},
                  {QStringLiteral("cursor"), record(QStringLiteral("1.0.0"), AgentPlatform::cursor)}});
    const AgentIntegrationStatus repair = status(AgentPlatform::codex);
    // Codex's own claim does not fit, but Cursor's does, so the text is known not to be a user's
    // edit. The result is a repair and not a review.
    EXPECT_EQ(repair.state, State::repairNeeded);
    EXPECT_EQ(repair.detail, QStringLiteral("Restore the current Velmora skills."));

    // An older record whose files are all recorded: an update is offered.
    writeReceipt({{QStringLiteral("codex"), record(QStringLiteral("0.9.0"), AgentPlatform::codex, codexConfig)}});
    // The first skill still has the older text, but the new record claims exactly that, and 0.9.0
    // is below the bundle's 1.0.0. Differing files with fitting claims are thus an update.
    EXPECT_EQ(status(AgentPlatform::codex).state, State::updateAvailable);
    EXPECT_EQ(status(AgentPlatform::codex).detail, QStringLiteral("A newer set of Velmora skills is available."));

    // The configuration entry taken out by hand while the record remains.
    m_home.write(codexFile, "");
    // Brings the first skill back to the built-in text, so that the missing entry alone explains
    // the repair.
    writeBuiltInSkills(AgentPlatform::codex);
    writeReceipt({{QStringLiteral("codex"), record(QStringLiteral("1.0.0"), AgentPlatform::codex, codexConfig)}});
    EXPECT_EQ(status(AgentPlatform::codex).state, State::repairNeeded);
    EXPECT_EQ(status(AgentPlatform::codex).detail, QStringLiteral("Restore missing Velmora setup files."));
}

// A record with a higher version than the bundle's 1.0.0 must stop this installer from changing or
// removing anything it covers, including the skills shared with Codex.
TEST_F(AgentIntegrationFixtures, NewerBundleOfAnotherAppIsReported)
{
    writeBuiltInSkills(AgentPlatform::cursor);
    m_home.write(skillFile(AgentPlatform::cursor, bundle().skills.front().name), "newer text\n");
    m_home.write(cursorFile, "{\"mcpServers\":{\"velmora\":" + cursorEntry() + "}}");
    const QJsonObject cursorConfig{{QStringLiteral("path"), m_home.file(cursorFile)},
                                   {QStringLiteral("hash"), AgentIntegrationInstaller::hash(cursorEntry())}};
    // Version 2.0.0 claims the changed text, so the files fit their record and only the version
    // stands in the way.
    writeReceipt({{QStringLiteral("cursor"), record(QStringLiteral("2.0.0"), AgentPlatform::cursor, cursorConfig)}});

    const std::vector<AgentIntegrationStatus> all = installer().statuses();
    EXPECT_EQ(all[2].state, State::newerInstalled);
    EXPECT_TRUE(all[2].configured);
    EXPECT_EQ(all[2].detail, QStringLiteral("Update Velmora Vrell to manage this setup."));
    // Codex has no record or entry of its own here. It still reports version 2.0.0, because
    // Cursor's newer record claims the folder Codex would use, and it is not configured as its
    // entry is missing.
    EXPECT_EQ(all[1].state, State::newerInstalled);
    EXPECT_FALSE(all[1].configured);
    EXPECT_EQ(all[1].detail, QStringLiteral("Setup is incomplete. Update Velmora Vrell to finish it."));
    EXPECT_EQ(all[1].installedVersion, QStringLiteral("2.0.0"));
    EXPECT_EQ(all[0].state, State::notSetUp);

    EXPECT_EQ(failureOf([&] { installer().install(AgentPlatform::cursor); }),
              QStringLiteral("A newer Velmora integration is already installed. Update Velmora Vrell to manage it."));
    EXPECT_EQ(failureOf([&] { installer().remove(AgentPlatform::cursor); }),
              QStringLiteral("A newer Velmora integration is installed. Update Velmora Vrell before removing it."));
    // Installing Codex would put 1.0.0 skills over files that Cursor's 2.0.0 record claims, so it
    // is refused with a message that names the sharing.
    EXPECT_EQ(failureOf([&] { installer().install(AgentPlatform::codex); }),
              QStringLiteral("A newer Velmora skill bundle is shared by another platform. Update Velmora Vrell before "
                             "changing it."));
}

// Covers setups that cannot be judged from the usual files: another profile folder, a hand-edited
// block and a receipt that cannot be used. All must end in a review.
TEST_F(AgentIntegrationFixtures, ProfilesAndChangedEntriesAskForAReview)
{
    installer().install(AgentPlatform::codex);
    // The record holds the path under .codex, while this environment points the installer at
    // codex-work, so the recorded and the current path differ.
    const AgentIntegrationInstaller::Environment moved{
        {QStringLiteral("CODEX_HOME"), m_home.file(QStringLiteral("codex-work"))}};
    const AgentIntegrationStatus otherProfile = status(AgentPlatform::codex, moved);
    EXPECT_EQ(otherProfile.state, State::reviewSetup);
    EXPECT_EQ(otherProfile.detail, QStringLiteral("Your setup uses another profile."));
    EXPECT_EQ(otherProfile.reviewDetail,
              QStringLiteral("Manage the original connection in Codex before changing profiles."));
    // Removal from the new profile would look in a file the entry was never put in, so it is
    // refused until the original profile is back.
    EXPECT_EQ(failureOf([&] { installer(moved).remove(AgentPlatform::codex); }),
              QStringLiteral("The platform configuration path changed. Remove the old integration from its original "
                             "profile first."));

    const AgentIntegrationInstaller::Environment profile{
        {QStringLiteral("CLAUDE_CONFIG_DIR"), m_home.file(QStringLiteral("work-claude"))}};
    const std::vector<AgentIntegrationStatus> all = installer(profile).statuses();
    EXPECT_EQ(all[0].state, State::reviewSetup);
    EXPECT_EQ(all[0].detail, QStringLiteral("Review the setup in Claude Code."));
    EXPECT_EQ(all[0].reviewDetail,
              QStringLiteral("Claude Code uses a custom configuration directory. Set up Velmora "
                             "manually in that Claude Code profile."));
    // A custom Claude Code directory affects Claude Code alone. Cursor also stays notSetUp
    // although Codex's install filled the shared folder: skills claimed by Codex do not count as a
    // Cursor setup.
    EXPECT_EQ(all[1].state, State::upToDate);
    EXPECT_EQ(all[2].state, State::notSetUp);

    // The owned block edited by hand: its recorded fingerprint no longer fits.
    QByteArray edited = codexBlock();
    // Relies on the built-in address ending in /mcp. Otherwise nothing would be replaced, the hash
    // would still fit and the check below would fail.
    edited.replace("/mcp\"", "/mcp?workspace=team\"");
    m_home.write(codexFile, edited);
    const AgentIntegrationStatus changed = status(AgentPlatform::codex);
    EXPECT_EQ(changed.state, State::reviewSetup);
    EXPECT_EQ(changed.detail, QStringLiteral("Your existing setup needs a review."));

    // A receipt with a schemaVersion other than the 1 that writeReceipt uses is refused as a
    // whole, so even Cursor, which was never set up, asks for a review.
    m_home.write(receiptFile, R"({"schemaVersion":2,"platforms":{}})");
    for (const AgentIntegrationStatus &status : installer().statuses()) {
        EXPECT_EQ(status.state, State::reviewSetup);
        EXPECT_EQ(status.reviewDetail,
                  QStringLiteral("The Velmora integration receipt needs repair. No platform files were changed."));
    }
}

// Each refusal must give its exact message and leave the home as it was. Where a record or a held
// lock exists, removal has to refuse in the same way.
TEST_F(AgentIntegrationFixtures, RefusalsChangeNoByte)
{
    const QString lock = QStringLiteral(".config/velmora/agent-integrations.lock");
    // The arrange step runs on an empty home and builds the conflict. The message is then expected
    // word for word from installing the platform.
    struct Case {
        std::function<void()> arrange;
        AgentPlatform platform;
        QString message;
    };
    const std::vector<Case> cases = {
        {[&] { m_home.write(skillFile(AgentPlatform::cursor, QStringLiteral("velmora-records")), "mine\n"); },
         AgentPlatform::cursor,
         QStringLiteral("The velmora-records skill has local changes or another owner. It was kept unchanged.")},
        {[&] { m_home.write(cursorFile, R"({"mcpServers":{"velmora":{"url":"https://other.example/mcp"}}})"); },
         AgentPlatform::cursor,
         QStringLiteral("Cursor already has a different Velmora connection. It was kept unchanged.")},
        {[&] {
             // Installing first creates the record. That is what turns the same kind of foreign
             // entry from a different connection, as in the case above, into one changed outside
             // Velmora.
             installer().install(AgentPlatform::cursor);
             m_home.write(cursorFile, "{\"mcpServers\":{\"velmora\":{\"url\":\"" + url() + "?workspace=w\"}}}");
         },
         AgentPlatform::cursor,
         QStringLiteral("mcp.json was changed outside Velmora. Your changes were kept; review the integration in its "
                        "platform before trying again.")},
        {[&] {
             // Here too the record decides: without it the edited file would be reported as having
             // local changes or another owner.
             installer().install(AgentPlatform::claudeCode);
             m_home.write(skillFile(AgentPlatform::claudeCode, QStringLiteral("velmora-chat")), "edited\n");
         },
         AgentPlatform::claudeCode,
         QStringLiteral("SKILL.md was changed outside Velmora. Your changes were kept; review the integration in its "
                        "platform before trying again.")},
        {[&] { m_home.write(claudeFile, ""); }, AgentPlatform::claudeCode,
         QStringLiteral("Claude Code's configuration is empty. Its file was kept unchanged.")},
        {[&] { QDir().mkpath(m_home.file(lock)); }, AgentPlatform::codex,
         QStringLiteral(
             "Another Velmora app is changing agent integrations. If setup was interrupted, quit all Velmora "
             "apps, remove the empty lock folder at ")
             + m_home.file(lock) + QStringLiteral(", and try again.")},
    };
    for (const Case &test : cases) {
        // All cases use one home, so it is emptied first. A receipt left by an earlier case would
        // change which message the next one gets.
        QDir(m_home.path()).removeRecursively();
        QDir().mkpath(m_home.path());
        test.arrange();
        // Taken after arrange, so files that an install in arrange wrote belong to the starting
        // state.
        const std::map<QString, QByteArray> before = m_home.snapshot();
        EXPECT_EQ(failureOf([&] { installer().install(test.platform); }), test.message);
        EXPECT_EQ(m_home.snapshot(), before) << test.message.toStdString();
        // Only the lock case may end with the folder present, as arrange made it and it is not the
        // installer's to delete. In the other cases a refused install must have let go of its own
        // lock.
        EXPECT_EQ(m_home.exists(lock), test.message.startsWith(QStringLiteral("Another Velmora app")));
        // The three messages left out belong to cases that never installed anything. Without a
        // record removal has nothing to refuse, so only the two outside changes and the lock are
        // tried.
        if (!test.message.startsWith(QStringLiteral("Claude Code's"))
            && !test.message.startsWith(QStringLiteral("Cursor already"))
            && !test.message.startsWith(QStringLiteral("The velmora-records"))) {
            EXPECT_EQ(failureOf([&] { installer().remove(test.platform); }), test.message);
            EXPECT_EQ(m_home.snapshot(), before) << test.message.toStdString();
        }
    }
}

// Calls writeIfUnchanged directly to reproduce a change between reading and writing without
// threads or timing. The last argument is what the caller read earlier, and the write goes ahead
// only if the file still holds it.
TEST_F(AgentIntegrationFixtures, FileChangedBetweenCheckAndWriteIsRefused)
{
    const AgentIntegrationInstaller subject = installer();
    const QString path = m_home.file(cursorFile);
    m_home.write(cursorFile, "{\"judged\":true}");
    const QByteArray judged = m_home.read(cursorFile);
    // The file changes after judged was read, so the write below has to refuse and keep these
    // newer bytes.
    m_home.write(cursorFile, "{\"agent\":\"wrote meanwhile\"}");
    EXPECT_EQ(failureOf([&] { subject.writeIfUnchanged("{\"mcpServers\":{}}", path, judged); }),
              QStringLiteral("A platform file changed during setup. Try again after reviewing it."));
    EXPECT_EQ(m_home.read(cursorFile), QByteArrayLiteral("{\"agent\":\"wrote meanwhile\"}"));
    // A file that was read earlier and is now absent counts as changed too. The refusal must come
    // before the parent folder is made, so new may not appear.
    EXPECT_EQ(
        failureOf([&] { subject.writeIfUnchanged("x", m_home.file(QStringLiteral("new/file")), QByteArray("old")); }),
        QStringLiteral("A platform file changed during setup. Try again after reviewing it."));
    EXPECT_FALSE(m_home.exists(QStringLiteral("new")));
    // Hidden entries are listed as well, since a leftover whose name starts with a dot would
    // otherwise go unnoticed.
    EXPECT_EQ(
        QDir(m_home.file(QStringLiteral(".cursor"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("mcp.json")})
        << "no temporary file is left behind";

    // With the present bytes as the expected ones the same call succeeds, which shows the refusals
    // above came from the comparison.
    subject.writeIfUnchanged("{\"mcpServers\":{}}", path, m_home.read(cursorFile));
    EXPECT_EQ(m_home.read(cursorFile), QByteArrayLiteral("{\"mcpServers\":{}}"));
    EXPECT_EQ(fileMode(path), 0600);
}

// Setup and removal must give back the user's files byte for byte, and shared skills may go only
// when the last platform that lists them is removed.
TEST_F(AgentIntegrationFixtures, RemovalKeepsTheUsersEntriesAndSharedSkills)
{
    // The comment, blank line, indentation and the number 1.0e1 would not survive parsing and
    // writing the file anew, so they reveal an installer that does more than insert its own text.
    const QByteArray userToml = "model = \"o3\" # mine\n\n[mcp_servers.notes]\ncommand = \"notes\"\n";
    const QByteArray userCursor =
        "{\n  \"mcpServers\": {\n    \"notes\": {\"command\": \"notes\"}\n  },\n  \"n\": 1.0e1\n}\n";
    m_home.write(codexFile, userToml);
    m_home.write(cursorFile, userCursor);
    installer().install(AgentPlatform::codex);
    installer().install(AgentPlatform::cursor);
    EXPECT_EQ(m_home.read(codexFile), userToml + codexBlock());
    // The searched text starts at the closing brace of the notes entry, and adding 1 keeps that
    // brace. The new member must therefore follow it directly, with a comma and before the line
    // break.
    EXPECT_TRUE(
        m_home.read(cursorFile).startsWith(userCursor.left(userCursor.indexOf("}\n  },") + 1) + ",\"velmora\":"));
    EXPECT_EQ(installer().statuses()[2].state, State::upToDate);

    installer().remove(AgentPlatform::codex);
    EXPECT_EQ(m_home.read(codexFile), userToml);
    for (const AgentSkillBundle::Skill &skill : bundle().skills)
        EXPECT_EQ(m_home.read(skillFile(AgentPlatform::cursor, skill.name)), skill.content.toUtf8())
            << "Cursor still lists the shared files";
    EXPECT_FALSE(receipt().value(QStringLiteral("platforms")).toObject().contains(QStringLiteral("codex")));
    EXPECT_EQ(installer().statuses()[2].state, State::upToDate);

    installer().remove(AgentPlatform::cursor);
    // Taking out the entry must also take the comma that was added in front of it, or the bytes
    // would differ.
    EXPECT_EQ(m_home.read(cursorFile), userCursor);
    for (const AgentSkillBundle::Skill &skill : bundle().skills) {
        // No record lists the files any more, so they are deleted. Their folders stay, even though
        // nothing of the installer's is left in them.
        EXPECT_FALSE(m_home.exists(skillFile(AgentPlatform::cursor, skill.name)));
        EXPECT_TRUE(QFileInfo(m_home.file(skillFolder(AgentPlatform::cursor) + skill.name)).isDir());
    }
    // The dismissal outlasts both records, so removing every integration does not bring the offer
    // back.
    EXPECT_EQ(receipt().value(QStringLiteral("offerDismissed")), QJsonValue(true));
    for (const AgentIntegrationStatus &status : installer().statuses())
        EXPECT_EQ(status.state, State::notSetUp);
    const std::map<QString, QByteArray> before = m_home.snapshot();
    installer().remove(AgentPlatform::cursor);
    EXPECT_EQ(m_home.snapshot(), before) << "removing without a record writes nothing";
}

// What Codex itself writes into a file we set up: `codex mcp add` puts its
// table before the file's last comment, which is our END marker, and `codex
// mcp remove velmora` takes our table with the comment before it, the BEGIN
// marker. Neither may leave the setup stuck in a review or refused for good,
// and no table of the user's may go with ours.
TEST_F(AgentIntegrationFixtures, CodexsOwnEditsOfItsFileLeaveTheSetupManageable)
{
    const QByteArray begin = "# BEGIN VELMORA AGENT INTEGRATION\n";
    const QByteArray end = "# END VELMORA AGENT INTEGRATION\n";
    // The address is swapped for the one of this build, so the text equals the middle of
    // codexBlock and can be joined with the markers at will.
    const QByteArray ours = QByteArray("[mcp_servers.velmora]\nurl = \"https://mcp.velmora.example/mcp\"\n")
                                .replace("https://mcp.velmora.example/mcp", url());
    const QByteArray extra = "\n[mcp_servers.extra]\nurl = \"http://127.0.0.1:9/mcp\"\n";
    const QByteArray notes = "\n[mcp_servers.notes]\ncommand = \"notes\"\n";
    const QByteArray model = "model = \"o3\"\n";
    // Each case starts from usersFile, installs, overwrites the file with codexWrote, checks the
    // state, then installs and removes again and compares the bytes after both.
    struct Case {
        const char *name;
        QByteArray usersFile;
        QByteArray codexWrote;
        State state;
        QByteArray afterSetup;
        QByteArray afterRemoval;
    };
    // In the first three cases our table is whole, so setup leaves the file alone, and removal
    // takes both markers and our table but keeps extra and notes from between them. In the last
    // three only the END marker is left: setup drops it and appends a full block, so extra + end
    // becomes extra + codexBlock().
    const std::vector<Case> cases{
        {"mcp add, our block the only content", "", begin + ours + extra + end, State::upToDate,
         begin + ours + extra + end, extra},
        {"mcp add after the user's settings", model, model + begin + ours + extra + end, State::upToDate,
         model + begin + ours + extra + end, model + extra},
        {"a later mcp add between ours and the END marker", "", begin + ours + extra + notes + end, State::upToDate,
         begin + ours + extra + notes + end, extra + notes},
        {"mcp remove, our block the only content", "", end, State::repairNeeded, codexBlock(), ""},
        {"mcp remove after the user's settings", model, model + end, State::repairNeeded, model + codexBlock(), model},
        {"mcp remove after an mcp add", "", extra + end, State::repairNeeded, extra + codexBlock(), extra},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        QDir(m_home.path()).removeRecursively();
        QDir().mkpath(m_home.path());
        // An empty text means the file does not exist before setup, so install has to create it.
        if (!test.usersFile.isEmpty())
            m_home.write(codexFile, test.usersFile);
        installer().install(AgentPlatform::codex);
        // An assertion that stops the test, since codexWrote only makes sense as an edit of
        // exactly this file.
        ASSERT_EQ(m_home.read(codexFile), test.usersFile + codexBlock());

        m_home.write(codexFile, test.codexWrote);
        EXPECT_EQ(status(AgentPlatform::codex).state, test.state);
        // An empty message means nothing was thrown. Comparing as std::string makes GoogleTest
        // print the message readably if there is one.
        EXPECT_EQ(failureOf([&] { installer().install(AgentPlatform::codex); }).toStdString(), "");
        EXPECT_EQ(m_home.read(codexFile), test.afterSetup);
        EXPECT_EQ(status(AgentPlatform::codex).state, State::upToDate);
        EXPECT_EQ(failureOf([&] { installer().remove(AgentPlatform::codex); }).toStdString(), "");
        EXPECT_EQ(m_home.read(codexFile), test.afterRemoval);
        EXPECT_EQ(status(AgentPlatform::codex).state, State::notSetUp);
    }

    // A leftover marker and no record of ours: nothing is set up.
    QDir(m_home.path()).removeRecursively();
    QDir().mkpath(m_home.path());
    m_home.write(codexFile, model + end);
    // The same bytes with a record give repairNeeded in the cases above, so it is the missing
    // record that makes this notSetUp.
    EXPECT_EQ(status(AgentPlatform::codex).state, State::notSetUp);
    installer().install(AgentPlatform::codex);
    // The stray marker must be gone, or the file would hold two END lines after setup.
    EXPECT_EQ(m_home.read(codexFile), model + codexBlock());
}

// A connection the user added under another name is accepted as it is. Setup adds only the skills,
// and removal takes only those away again.
TEST_F(AgentIntegrationFixtures, HandWrittenEntryStaysUnclaimed)
{
    // The entry is called mine and runs a command instead of naming an address, so it can be
    // recognized only by what it starts, not by its key or url.
    const QByteArray users =
        "{\"mcpServers\":{\"mine\":{\"command\":\"npx\",\"args\":[\"-y\",\"@velmora/cli@latest\",\"mcp\"]}}}";
    m_home.write(claudeFile, users);
    const ino_t inode = m_home.inode(claudeFile);
    installer().install(AgentPlatform::claudeCode);
    // An unchanged inode shows the file was not even replaced by an equal copy.
    EXPECT_EQ(m_home.inode(claudeFile), inode);
    // Without a config claim, removal has no entry it may take out. This is what keeps the user's
    // text whole below.
    EXPECT_FALSE(platformRecord(AgentPlatform::claudeCode).contains(QStringLiteral("config")));
    EXPECT_EQ(status(AgentPlatform::claudeCode).state, State::upToDate);
    installer().remove(AgentPlatform::claudeCode);
    EXPECT_EQ(m_home.read(claudeFile), users);
    EXPECT_FALSE(m_home.exists(skillFile(AgentPlatform::claudeCode, QStringLiteral("velmora-chat"))));
}

// The second platform finds the shared skills in place, so it has to record them without writing
// them, and both records end up with the same paths and hashes.
TEST_F(AgentIntegrationFixtures, InstallingCursorAfterCodexClaimsTheSharedFiles)
{
    installer().install(AgentPlatform::codex);
    std::map<QString, ino_t> inodes;
    for (const AgentSkillBundle::Skill &skill : bundle().skills)
        inodes[skill.name] = m_home.inode(skillFile(AgentPlatform::cursor, skill.name));
    installer().install(AgentPlatform::cursor);
    for (const AgentSkillBundle::Skill &skill : bundle().skills)
        EXPECT_EQ(m_home.inode(skillFile(AgentPlatform::cursor, skill.name)), inodes[skill.name]);
    EXPECT_EQ(platformRecord(AgentPlatform::cursor).value(QStringLiteral("skills")),
              platformRecord(AgentPlatform::codex).value(QStringLiteral("skills")));

    // An owned entry taken out by hand is added again.
    m_home.write(cursorFile, "{}");
    // The record still claims an entry that the file no longer has, so this is a repair. Without
    // the record the missing entry would not be known as ours.
    EXPECT_EQ(status(AgentPlatform::cursor).state, State::repairNeeded);
    installer().install(AgentPlatform::cursor);
    EXPECT_EQ(m_home.read(cursorFile), "{\"mcpServers\":{\"velmora\":" + cursorEntry() + "}}");
}

// A pipe or device where a configuration file belongs must never block a
// read: it is refused as not a regular file.
TEST_F(AgentIntegrationFixtures, PipeAtAConfigurationPathIsRefusedAtOnce)
{
    // Nothing writes to this pipe, so an ordinary blocking open for reading would wait here
    // forever. That statuses returns at all is part of the check.
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_home.file(claudeFile)).constData(), 0600), 0);
    const std::vector<AgentIntegrationStatus> all = installer().statuses();
    EXPECT_EQ(all[0].state, State::reviewSetup);
    EXPECT_TRUE(all[0].reviewDetail && all[0].reviewDetail->contains(QStringLiteral("not a regular file")));
    // One unreadable configuration must not spoil the others: Cursor is still judged from its own
    // files.
    EXPECT_EQ(all[2].state, State::notSetUp);
    EXPECT_THROW(installer().install(AgentPlatform::claudeCode), FileError);
    // The install ends with an exception, and the lock has to be released on that path too, before
    // any receipt is written.
    EXPECT_FALSE(m_home.exists(QStringLiteral(".config/velmora/agent-integrations.lock")));
    EXPECT_FALSE(m_home.exists(receiptFile));
}

// Another of the maker's applications with a newer bundle takes over the
// shared skill files that the older records still list, and raises them.
TEST_F(AgentIntegrationFixtures, NewerBundleRewritesSharedFilesForEveryRecord)
{
    installer().install(AgentPlatform::codex);
    QJsonArray skills;
    // Every skill gets a different text, so each shared file has to be rewritten and no old hash
    // can still fit.
    for (const AgentSkillBundle::Skill &skill : bundle().skills)
        skills.append(QJsonObject{{QStringLiteral("name"), skill.name},
                                  {QStringLiteral("content"), skill.content + QStringLiteral("\nRevised.\n")}});
    const QByteArray newer = JsonWriter::write(
        QJsonObject{{QStringLiteral("version"), QStringLiteral("1.1.0")}, {QStringLiteral("skills"), skills}});
    // Works on the same home and receipt as the fixture's installer but with its own bundle, so it
    // stands for a second application next to the first.
    const AgentIntegrationInstaller newerApp(m_home.path(), {}, newer);
    newerApp.install(AgentPlatform::cursor);

    const QJsonObject codex = platformRecord(AgentPlatform::codex);
    // Only Cursor was installed, yet Codex's record must move to 1.1.0 with the new hashes. If it
    // kept the old ones, its claims would no longer fit the rewritten files.
    EXPECT_EQ(codex.value(QStringLiteral("version")).toString(), QStringLiteral("1.1.0"));
    EXPECT_EQ(codex.value(QStringLiteral("skills")),
              platformRecord(AgentPlatform::cursor).value(QStringLiteral("skills")));
    // Raising the record changes the version and skills only. The claim on Codex's own
    // configuration has to remain, or a later removal could not tell the entry is ours.
    EXPECT_EQ(codex.value(QStringLiteral("config")).toObject().value(QStringLiteral("path")).toString(),
              m_home.file(codexFile));
    for (const AgentSkillBundle::Skill &skill : bundle().skills)
        EXPECT_TRUE(m_home.read(skillFile(AgentPlatform::codex, skill.name)).endsWith("\nRevised.\n"));
    EXPECT_EQ(newerApp.statuses()[1].state, State::upToDate);

    // Back to the 1.0.0 bundle: both sharing platforms are now beyond what it may manage, though
    // Codex still counts as configured.
    const std::vector<AgentIntegrationStatus> older = installer().statuses();
    EXPECT_EQ(older[1].state, State::newerInstalled);
    EXPECT_TRUE(older[1].configured);
    EXPECT_EQ(older[2].state, State::newerInstalled);
    EXPECT_EQ(older[0].state, State::notSetUp) << "Claude Code keeps its skills elsewhere";
}
