#include "EngineThreadPolicy.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

namespace vrell {
namespace {

constexpr const char *childVariable = "VRELL_TEST_ENGINE_THREAD_POLICY_CHILD";

// The engines' OpenMP runtime reads how long its threads spin once, as the
// process starts: it must see the short spin, or a busy machine slows every
// recognition far beyond its share. A runtime that read its settings before
// ours ran (a shared one, for instance) reports the long default.
TEST(EngineThreadPolicy, TheEngineRuntimeStartsWithAShortSpin)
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
                {QStringLiteral("--gtest_filter=EngineThreadPolicy.TheEngineRuntimeStartsWithAShortSpin")});
    ASSERT_TRUE(child.waitForFinished());
    EXPECT_TRUE(child.readAllStandardError().contains("GOMP_SPINCOUNT = '10000'"));
}

TEST(EngineThreadPolicy, AMeetingsEnginesTogetherStayWithinTheMachine)
{
    const int together = EngineThreadPolicy::recognitionThreads() + EngineThreadPolicy::voiceActivityThreads()
        + EngineThreadPolicy::languageModelThreads();
    // Each engine needs one thread, so the smallest machines are the exception.
    EXPECT_LE(together, std::max(EngineThreadPolicy::machineThreads(), 3));
    EXPECT_LE(EngineThreadPolicy::diarizerThreads(), EngineThreadPolicy::recognitionThreads());
}

} // namespace
} // namespace vrell
