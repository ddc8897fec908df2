#include "AgentHome.h"
#include "AgentIntegrations/AgentIntegrationInstaller.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <thread>

using namespace vrell;
using vrell::testing::AgentHome;
using vrell::testing::failureOf;

namespace {

const QString claudeFile = QStringLiteral(".claude.json");

// How an agent saves its configuration: a new file renamed over the old one.
bool replaceByRename(const QString &path, const QByteArray &bytes)
{
    const QString fresh = path + QStringLiteral(".agent");
    QFile file(fresh);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) == 0;
}

} // namespace

// Claude Code rewrites its file at a random moment while the installer sets
// it up. Each run the agent writes a new run number. Its write is lost when
// the file ends up holding a different run number: the installer then wrote
// over bytes it never read. Otherwise the installer either read the agent's
// write and kept its content, wrote before the agent did, or refused with the
// change message and left the agent's bytes as they are.
TEST(AgentIntegrationConcurrentWriter, AgentsRewriteDuringSetupIsNeverLost)
{
    const AgentHome home;
    const QString config = home.file(claudeFile);
    const QString changedDuringSetup = QStringLiteral(
        "A platform file changed during setup. Try again after reviewing it.");
    std::mt19937 random(20261218);
    std::chrono::microseconds lastSetup{0};
    QStringList lost;
    for (int run = 0; run < 300; ++run) {
        home.write(claudeFile, "{\"agentRun\":-1}");
        const QByteArray agentsWrite = "{\"agentRun\":" + QByteArray::number(run) + "}";
        // Anywhere within the time the last setup took.
        const std::chrono::microseconds moment(
            std::uniform_int_distribution<std::int64_t>(0, lastSetup.count())(random));
        bool agentWrote = false;
        std::thread agent([&] {
            std::this_thread::sleep_for(moment);
            agentWrote = replaceByRename(config, agentsWrite);
        });
        const auto started = std::chrono::steady_clock::now();
        const QString failure = failureOf([&] { home.installer().install(AgentPlatform::claudeCode); });
        lastSetup = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        agent.join();
        ASSERT_TRUE(agentWrote) << "run " << run;

        const QByteArray left = home.read(claudeFile);
        const bool agentsRunThere = QJsonDocument::fromJson(left).object().value(QStringLiteral("agentRun")).toInt(-2)
            == run;
        const bool kept = failure.isEmpty() ? agentsRunThere : failure == changedDuringSetup && left == agentsWrite;
        if (!kept)
            lost << QStringLiteral("run %1: %2 -> %3").arg(run).arg(failure, QString::fromUtf8(left));
    }
    EXPECT_TRUE(lost.isEmpty()) << lost.size() << " of 300 runs lost the agent's write:\n"
                                << lost.join(QLatin1Char('\n')).toStdString();
}
