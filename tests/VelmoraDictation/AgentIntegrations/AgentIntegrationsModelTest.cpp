/*
 * Drives AgentIntegrationsModel through refreshing, installing and removing, with real
 * configuration files written under the home that m_home provides. The model gets its installer
 * from a factory that reads a shared environment, so a test can break or repair the next operation
 * by changing a variable between calls. Operations finish later: a test starts one, waits in
 * settle() until busy() is false, and then reads statuses, selection and message. Statuses exist
 * once a refresh has ended, so tests that select agents refresh first.
 */
#include "AgentIntegrations/AgentIntegrationsModel.h"
#include "AgentHome.h"
#include "BuildSettings.h"
#include "WaitForEvent.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace vrell;
using vrell::testing::AgentHome;

namespace {

class AgentIntegrationsModelTest : public ::testing::Test {
protected:
    // The factory captures the home path by value and the environment through a shared pointer,
    // which it dereferences on each call. An entry inserted after construction is therefore seen
    // by the next installer built, without making a new model.
    AgentIntegrationsModelTest()
        : m_environment(std::make_shared<AgentIntegrationInstaller::Environment>())
        , m_model([home = m_home.path(), environment = m_environment] {
            return AgentIntegrationInstaller(home, *environment, AgentIntegrationsBundledSkills::data());
        })
    {
    }

    // ASSERT_TRUE here returns from this helper, not from the calling test. A time-out is recorded
    // as a failure, and the test carries on with whatever the model then holds.
    void settle()
    {
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return !m_model.busy(); }, 20000));
    }

    void refresh()
    {
        m_model.refresh();
        settle();
    }

    // Dereferences the status without a check, so a refresh that filled the statuses must have
    // ended before this is called.
    AgentIntegrationState state(AgentPlatform platform) const { return m_model.status(platform)->state; }

    // Writes a connection entry without any skills, which is what makes a refresh report Cursor as
    // finishSetup.
    void writeCursorEntry() const
    {
        m_home.write(QStringLiteral(".cursor/mcp.json"),
                     "{\"mcpServers\":{\"velmora\":{\"url\":\"" + QByteArray(BuildSettings::agentMcpUrl) + "\"}}}");
    }

    // m_home and m_environment must stay declared before m_model. Members are initialised in
    // declaration order, and the factory passed to the model captures both.
    AgentHome m_home;
    std::shared_ptr<AgentIntegrationInstaller::Environment> m_environment;
    AgentIntegrationsModel m_model;
};

} // namespace

TEST_F(AgentIntegrationsModelTest, FreshModelOffersNothing)
{
    EXPECT_TRUE(m_model.statuses().empty());
    EXPECT_TRUE(m_model.selected().empty());
    EXPECT_FALSE(m_model.busy());
    EXPECT_FALSE(m_model.message());
    EXPECT_EQ(m_model.actionTitle(), QStringLiteral("Choose an agent"));
    // With nothing selected the call is refused at once and starts no operation, so busy() stays
    // false.
    EXPECT_FALSE(m_model.installSelected());
    EXPECT_FALSE(m_model.busy());
}

TEST_F(AgentIntegrationsModelTest, ActionTitleFollowsTheSelection)
{
    refresh();
    ASSERT_EQ(m_model.statuses().size(), 3u);
    m_model.setSelected(AgentPlatform::codex, true);
    EXPECT_EQ(m_model.actionTitle(), QStringLiteral("Set up"));
    m_model.setSelected(AgentPlatform::cursor, true);
    EXPECT_EQ(m_model.actionTitle(), QStringLiteral("Set up selected"));

    // A connection found without skills asks for them.
    writeCursorEntry();
    m_home.write(QStringLiteral(".claude.json"),
                 "{\"mcpServers\":{\"velmora\":{\"type\":\"http\",\"url\":\"" + QByteArray(BuildSettings::agentMcpUrl)
                     + "\"}}}");
    // The selection outlives the refresh although Cursor's state has changed. It now mixes a full
    // setup (Codex) with missing skills (Cursor), hence the neutral title. Once Codex is
    // deselected, the title speaks of skills, in the form for one agent and then for two.
    refresh();
    EXPECT_EQ(state(AgentPlatform::cursor), AgentIntegrationState::finishSetup);
    EXPECT_EQ(m_model.selected(), (std::set{AgentPlatform::codex, AgentPlatform::cursor}));
    EXPECT_EQ(m_model.actionTitle(), QStringLiteral("Apply selected changes"));
    m_model.setSelected(AgentPlatform::codex, false);
    EXPECT_EQ(m_model.actionTitle(), QStringLiteral("Add skills"));
    m_model.setSelected(AgentPlatform::claudeCode, true);
    EXPECT_EQ(m_model.actionTitle(), QStringLiteral("Add skills to selected"));
}

TEST_F(AgentIntegrationsModelTest, InstallReportsEachOutcome)
{
    refresh();
    m_model.setSelected(AgentPlatform::claudeCode, true);
    m_model.setSelected(AgentPlatform::codex, true);
    // Codex's file becomes unusable after the statuses were read.
    QDir().mkpath(m_home.file(QStringLiteral("codex-broken/config.toml")));
    // The directory made above carries the name config.toml, so Codex's configuration cannot be
    // read as a file. The statuses were read before this, so Codex is still selected as actionable
    // when the installation starts.
    m_environment->insert(QStringLiteral("CODEX_HOME"), m_home.file(QStringLiteral("codex-broken")));
    QSignalSpy busy(&m_model, &AgentIntegrationsModel::busyChanged);
    ASSERT_TRUE(m_model.installSelected());
    // A refresh asked for during the installation must not open a busy period of its own. The two
    // busyChanged signals counted below are the one rise and the one fall.
    m_model.refresh();
    EXPECT_FALSE(m_model.installSelected()) << "one operation at a time";
    settle();
    EXPECT_EQ(busy.count(), 2);
    ASSERT_TRUE(m_model.message());
    EXPECT_TRUE(m_model.message()->startsWith(
        QStringLiteral("Some setups were saved. Review the remaining agents below.\nCodex: ")))
        << m_model.message()->toStdString();
    // One line break means the headline and a single failure line: Codex is listed, while Claude
    // Code, which succeeded, adds no line.
    EXPECT_EQ(m_model.message()->count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(m_model.messageIsError());
    EXPECT_EQ(state(AgentPlatform::claudeCode), AgentIntegrationState::upToDate);
    EXPECT_FALSE(m_model.selected().contains(AgentPlatform::claudeCode));
    // Whether Codex stays selected depends on the state read back after the failure, so the test
    // compares with isActionable() and does not fix the state itself.
    EXPECT_EQ(m_model.selected().contains(AgentPlatform::codex),
              AgentIntegrationsModel::isActionable(state(AgentPlatform::codex)));

    m_model.setSelected(AgentPlatform::codex, true);
    m_model.setSelected(AgentPlatform::cursor, true);
    EXPECT_EQ(m_model.actionableSelection().size(), 1u) << "only Cursor can be acted on";
    m_environment->remove(QStringLiteral("CODEX_HOME"));
    // An empty file is refused, not treated as a missing one. Cursor is the one agent acted on in
    // this round, so nothing is saved and the headline differs from the partly successful round
    // above.
    m_home.write(QStringLiteral(".cursor/mcp.json"), "");
    ASSERT_TRUE(m_model.installSelected());
    settle();
    EXPECT_EQ(*m_model.message(),
              QStringLiteral("Setup could not be completed.\nCursor: Cursor's configuration is "
                             "empty. Its file was kept unchanged."));

    // With the empty file gone and CODEX_HOME removed, the refresh makes both agents actionable
    // again.
    QFile::remove(m_home.file(QStringLiteral(".cursor/mcp.json")));
    refresh();
    m_model.setSelected(AgentPlatform::cursor, true);
    m_model.setSelected(AgentPlatform::codex, true);
    ASSERT_TRUE(m_model.installSelected());
    settle();
    EXPECT_EQ(*m_model.message(), QStringLiteral("Setup saved. Open sign-in steps below to continue."));
    EXPECT_FALSE(m_model.messageIsError());
    EXPECT_TRUE(m_model.selected().empty());
    // Asking for an agent that is already set up leaves nothing to act on, so the title falls back
    // to the one for an empty selection.
    m_model.setSelected(AgentPlatform::cursor, true);
    EXPECT_TRUE(m_model.actionableSelection().empty());
    EXPECT_EQ(m_model.actionTitle(), QStringLiteral("Choose an agent"));
}

TEST_F(AgentIntegrationsModelTest, FactoryFailureKeepsTheStatuses)
{
    refresh();
    m_model.setSelected(AgentPlatform::cursor, true);
    // A relative path makes the installer fail before it can read any status. The refresh then
    // ends with a message, and the three earlier statuses and the selection stay. After the
    // variable is removed, the next refresh clears the message.
    m_environment->insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("relative"));
    refresh();
    EXPECT_EQ(m_model.statuses().size(), 3u);
    EXPECT_TRUE(m_model.selected().contains(AgentPlatform::cursor));
    EXPECT_EQ(m_model.message(),
              QStringLiteral("XDG_CONFIG_HOME must use an absolute path. No integration files were changed."));
    EXPECT_TRUE(m_model.messageIsError());
    m_environment->remove(QStringLiteral("XDG_CONFIG_HOME"));
    refresh();
    EXPECT_FALSE(m_model.message());
    EXPECT_FALSE(m_model.messageIsError());
}

TEST_F(AgentIntegrationsModelTest, RemovalSaysWhatWasRemoved)
{
    refresh();
    m_model.setSelected(AgentPlatform::claudeCode, true);
    ASSERT_TRUE(m_model.installSelected());
    settle();
    EXPECT_TRUE(m_model.status(AgentPlatform::claudeCode)->managed);
    m_model.remove(AgentPlatform::claudeCode);
    // Removal has not finished when remove() returns, so the result may be read only after
    // settle().
    EXPECT_TRUE(m_model.busy());
    settle();
    EXPECT_EQ(m_model.message(), QStringLiteral("Removed Velmora\u2019s managed setup from Claude Code."));
    EXPECT_FALSE(m_model.messageIsError());
    EXPECT_FALSE(m_model.status(AgentPlatform::claudeCode)->managed);

    // A refused removal keeps the statuses as they were.
    m_model.setSelected(AgentPlatform::cursor, true);
    ASSERT_TRUE(m_model.installSelected());
    settle();
    // A directory in the place of the lock file keeps the lock from being taken. The model reports
    // this as another app at work, and Cursor stays managed.
    QDir().mkpath(m_home.file(QStringLiteral(".config/velmora/agent-integrations.lock")));
    m_model.remove(AgentPlatform::cursor);
    settle();
    EXPECT_TRUE(m_model.messageIsError());
    EXPECT_TRUE(m_model.message()->startsWith(QStringLiteral("Another Velmora app is changing agent integrations.")));
    EXPECT_TRUE(m_model.status(AgentPlatform::cursor)->managed);
}
