#include "EngineThreadPolicy.h"
#include "WaitScale.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sched.h>
#include <set>
#include <utility>

namespace vrell {
namespace {

constexpr const char *childVariable = "VRELL_TEST_ENGINE_THREAD_POLICY_CHILD";

// The engines' OpenMP runtime reads how long its threads spin once, as the
// process starts: it must see no spin, or a busy machine slows every
// recognition far beyond its share. A runtime that read its settings before
// ours ran (a shared one, for instance) reports the long default.
TEST(EngineThreadPolicy, TheEngineRuntimeStartsWithoutSpinning)
{
    if (qEnvironmentVariableIsSet(childVariable))
        return;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("GOMP_SPINCOUNT"));
    environment.remove(QStringLiteral("OMP_WAIT_POLICY"));
    environment.insert(QStringLiteral("OMP_DISPLAY_ENV"), QStringLiteral("verbose"));
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=EngineThreadPolicy.TheEngineRuntimeStartsWithoutSpinning")});
    ASSERT_TRUE(child.waitForFinished(testing::scaledMilliseconds(30'000)));
    EXPECT_TRUE(child.readAllStandardError().contains("GOMP_SPINCOUNT = '0'"));
}

TEST(EngineThreadPolicy, AMeetingsEnginesTogetherStayWithinTheMachine)
{
    const int together = EngineThreadPolicy::recognitionThreads() + EngineThreadPolicy::voiceActivityThreads()
        + EngineThreadPolicy::languageModelThreads();
    // Each engine needs one thread, so the smallest machines are the exception.
    EXPECT_LE(together, std::max(EngineThreadPolicy::machineThreads(), 3));
    EXPECT_LE(EngineThreadPolicy::diarizerThreads(), EngineThreadPolicy::recognitionThreads());
}

// A CPU folder laid out as the kernel's, with `place` giving each processor
// this process may run on its package and core.
class FakeCpuTopology {
public:
    explicit FakeCpuTopology(const std::function<std::pair<int, int>(int)> &place)
    {
        for (const int cpu : allowedCpus()) {
            const QString folder = m_root.filePath(QStringLiteral("cpu%1/topology").arg(cpu));
            QDir().mkpath(folder);
            const auto [package, core] = place(cpu);
            write(folder + QStringLiteral("/physical_package_id"), package);
            write(folder + QStringLiteral("/core_id"), core);
            m_cores.emplace(package, core);
        }
    }

    static std::vector<int> allowedCpus()
    {
        cpu_set_t set;
        sched_getaffinity(0, sizeof set, &set);
        std::vector<int> cpus;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set))
                cpus.push_back(cpu);
        }
        return cpus;
    }

    std::string path() const { return m_root.path().toStdString(); }
    int cores() const { return int(m_cores.size()); }

private:
    static void write(const QString &path, int value)
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::number(value) + '\n');
    }

    QTemporaryDir m_root;
    std::set<std::pair<int, int>> m_cores;
};

TEST(EngineThreadPolicy, PhysicalCoresCountEachCoreOnce)
{
    const std::vector<std::pair<const char *, std::function<std::pair<int, int>(int)>>> layouts{
        {"one thread a core",
         [](int cpu) {
             return std::pair{0, cpu};
         }},
        {"two threads a core",
         [](int cpu) {
             return std::pair{0, cpu / 2};
         }},
        {"two packages numbering their cores alike",
         [](int cpu) {
             return std::pair{cpu % 2, cpu / 4};
         }},
    };
    for (const auto &[name, place] : layouts) {
        const FakeCpuTopology topology(place);
        EXPECT_EQ(EngineThreadPolicy::physicalCores(topology.path()), topology.cores()) << name;
    }
    // A kernel that tells nothing leaves the processors.
    const QTemporaryDir empty;
    EXPECT_EQ(EngineThreadPolicy::physicalCores(empty.path().toStdString()), EngineThreadPolicy::machineThreads());
}

TEST(EngineThreadPolicy, ASummaryTakesWhatTheMachineCanGiveNow)
{
    const int cores = EngineThreadPolicy::physicalCores();
    const int floor = std::min(EngineThreadPolicy::summaryFloor(), cores);
    const int meeting = EngineThreadPolicy::meetingThreads();
    const struct {
        const char *situation;
        int reserved;
        std::optional<double> idle;
        int threads;
    } cases[] = {
        {"a quiet machine", 0, double(EngineThreadPolicy::machineThreads()), cores},
        {"idle unknown", 0, std::nullopt, cores},
        {"half the machine busy", 0, cores / 2.0, std::max(floor, int(cores / 2.0 + 0.5))},
        {"a busy machine", 0, 0.0, floor},
        {"nearly busy", 0, 0.4, floor},
        {"beside a meeting", meeting, std::nullopt, std::max(floor, cores - meeting)},
        {"beside a meeting on a quiet machine", meeting, double(cores), std::max(floor, cores - meeting)},
        {"beside a meeting and a dictation on a busy machine", meeting + EngineThreadPolicy::recognitionThreads(), 1.0,
         floor},
    };
    for (const auto &situation : cases)
        EXPECT_EQ(EngineThreadPolicy::summaryThreads(situation.reserved, situation.idle), situation.threads)
            << situation.situation;
    // Beside a recording meeting's engines it stays within the machine.
    EXPECT_LE(meeting + EngineThreadPolicy::summaryThreads(meeting, std::nullopt),
              std::max(EngineThreadPolicy::machineThreads(), meeting + floor));
}

// A summary's threads spin while they wait only where idle processors are
// there for them, and then its reply takes no more threads than there are;
// on a busy machine they sleep at once, the reply at the language model's
// share. (The suite runs without a spin count of the user's.)
TEST(EngineThreadPolicy, ASummarySpinsOnlyOnIdleProcessors)
{
    const int share = EngineThreadPolicy::languageModelThreads();
    const struct {
        const char *situation;
        std::optional<double> idle;
        bool spins;
        int replyThreads;
    } cases[] = {
        {"a quiet machine", double(EngineThreadPolicy::machineThreads()), true, share},
        {"idle unknown", std::nullopt, true, share},
        {"a busy machine", 0.0, false, 1},
        {"nearly busy", 1.9, false, 1},
        {"two processors idle", 2.0, true, std::min(2, share)},
        {"not quite three idle", 2.9, true, std::min(2, share)},
    };
    for (const auto &situation : cases) {
        EXPECT_EQ(EngineThreadPolicy::summarySpins(situation.idle), situation.spins) << situation.situation;
        EXPECT_EQ(EngineThreadPolicy::summaryReplyThreads(situation.idle), situation.replyThreads)
            << situation.situation;
    }
}

TEST(EngineThreadPolicy, ARecognitionsTeamGrowsWithItsWork)
{
    const int share = EngineThreadPolicy::recognitionThreads();
    // A generated test model of a few hundred kilobytes and a dictation.
    EXPECT_EQ(EngineThreadPolicy::recognitionThreads(300 * 1024, 6.0), 1);
    EXPECT_EQ(EngineThreadPolicy::recognitionThreads(0, 6.0), 1);
    EXPECT_EQ(EngineThreadPolicy::recognitionThreads(700ll * 1024 * 1024, 0.0), 1);
    // The shipped recogniser on a sentence takes its whole share.
    EXPECT_EQ(EngineThreadPolicy::recognitionThreads(700ll * 1024 * 1024, 6.0), share);
    // The same model on a word takes fewer, never more.
    EXPECT_LE(EngineThreadPolicy::recognitionThreads(700ll * 1024 * 1024, 0.05), std::max(1, share / 2));
    int previous = 1;
    for (const double seconds : {0.01, 0.05, 0.1, 0.3, 1.0, 3.0, 30.0}) {
        const int threads = EngineThreadPolicy::recognitionThreads(700ll * 1024 * 1024, seconds);
        EXPECT_GE(threads, previous) << seconds;
        EXPECT_LE(threads, share) << seconds;
        previous = threads;
    }
}

} // namespace
} // namespace vrell
