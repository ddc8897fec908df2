/*
 * Checks that CommandLine claims the right arguments and answers them with the expected text and
 * status, first in process through string streams and then by running the built executable.
 */
#include "BuildSettings.h"
#include "CommandLine.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <sstream>

using namespace vrell;

TEST(CommandLine, AnswersVersionAndRefusesUnknownFlags)
{
    const struct {
        QStringList arguments;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"--version"}, 0, std::string(BuildSettings::applicationVersion) + "\n", ""},
        {{"--version", "--doctor"}, 0, std::string(BuildSettings::applicationVersion) + "\n", ""},
        {{"--Version"}, 2, "", "unknown flag --Version\n"},
        {{"--frobnicate", "x"}, 2, "", "unknown flag --frobnicate\n"},
    };
    for (const auto &testCase : cases) {
        std::ostringstream out;
        std::ostringstream err;
        // An unknown long flag is claimed as well, since it is run() that refuses it with status
        // 2. An empty list and "-v" are not claimed, as the checks after the loop show.
        ASSERT_TRUE(CommandLine::handles(testCase.arguments));
        EXPECT_EQ(CommandLine(out, err).run(testCase.arguments), testCase.status);
        EXPECT_EQ(out.str(), testCase.out);
        EXPECT_EQ(err.str(), testCase.err);
    }
    EXPECT_FALSE(CommandLine::handles({}));
    EXPECT_FALSE(CommandLine::handles({"-v"}));
}

TEST(CommandLine, TheExecutableAnswersFromItsCommandLine)
{
    QProcess process;
    process.start(QStringLiteral(VRELL_EXECUTABLE), {"--version"});
    // The same QProcess is started again below, which works only once the first run has ended, so
    // a timeout has to stop the test here.
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(process.readAllStandardOutput(), QByteArray(BuildSettings::applicationVersion) + "\n");

    process.start(QStringLiteral(VRELL_EXECUTABLE), {"--bogus"});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_EQ(process.readAllStandardError(), "unknown flag --bogus\n");
}
