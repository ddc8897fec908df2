/*
 * Checks which Codex configuration texts CodexTomlSubset accepts and how it splits them into
 * logical lines and table paths. Three lists of documents feed two tests: validate() must accept
 * the first list and refuse the other two, and Python's tomllib must load the first and third but
 * not the second. A document added to a list is thus checked against both readers, which guards
 * against a wrongly sorted entry. The remaining tests compare logicalLines() and tablePath() with
 * exact results.
 */
#include "AgentIntegrations/CodexTomlSubset.h"
#include "AgentIntegrations/AgentIntegrationInstaller.h"
#include "WaitScale.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <gtest/gtest.h>

using namespace vrell;

namespace {

// Turns the exception from validate() into a yes or no. The message is checked as well, so a
// refusal for another reason fails the test although false is still returned. An exception of
// another type is not caught and fails the test too.
bool accepted(const QString &text)
{
    try {
        CodexTomlSubset::validate(text);
        return true;
    } catch (const AgentIntegrationFailure &failure) {
        EXPECT_EQ(failure.message(), CodexTomlSubset::unsupportedMessage());
        return false;
    }
}

// Order matters in some of these. "[a.b]" followed by "[a]" is valid because the first header
// merely implies the parent table, whereas "[x]" with "y = 1" followed by "[x.y]" is in the
// invalid list because y already holds a number. The path entry contains a real tab, accepted
// inside single quotes; the same character inside double quotes is in the unsupported list.
const QStringList acceptedDocuments = {
    QString(),
    QStringLiteral("# only a comment\n\n   \n# another\n"),
    QStringLiteral("model = \"o3\" # trailing comment\n"),
    QStringLiteral("title = \"a # not a comment\"\n"),
    QStringLiteral("args = [\n  \"a\", # first\n  'b',\n]\n"),
    QStringLiteral("[ a . b ]\nx = 1\n"),
    QStringLiteral("[\"a.b\"]\nx = 1\n"),
    QStringLiteral("[a.b]\nx = 1\n[a]\ny = 2\n"),
    QStringLiteral("a = +1_000\nb = -0\nc = 3.14\nd = 1e10\ne = 6.02E+23\nf = true\ng = false\n"),
    QStringLiteral("path = 'C:\\tab\there'\n"),
    QStringLiteral("escapes = \"\\b\\f\\r\\t\\\\ \\u00E9 \\uFFFF\"\n"),
    QStringLiteral("escaped = \"line\\nnext \\u00e9 \\\"q\\\"\"\n"),
    QStringLiteral("nested = [[1, 2], ['x', \"y\"], [], [true,],]\n"),
    QStringLiteral("[mcp_servers.velmora]\r\nurl = \"https://mcp.example/mcp\"\r\n\r\n[mcp_servers.other]\r\ncommand = "
                   "\"npx\"\r\n"),
    QStringLiteral("'quoted key' = 1\n\"other key\" = 2\n"),
    QStringLiteral("[x]\ny = 1\n[x.z]\nw = 2\n"),
};

// Not TOML at all.
const QStringList invalidDocuments = {
    QStringLiteral("[a\n]\n"),
    QStringLiteral("]\n"),
    QStringLiteral("x = [1,\n"),
    QStringLiteral("x = \"open\n"),
    QStringLiteral("x = \"ends in backslash\\\n\"\n"),
    QStringLiteral("[a]\n[a]\n"),
    QStringLiteral("a = 1\n[a]\n"),
    QStringLiteral("a = 1\n[a.b]\n"),
    QStringLiteral("[x]\ny = 1\n[x.y]\n"),
    QStringLiteral("[x.y]\n[x]\ny = 1\n"),
    QStringLiteral("a = 1\n\"a\" = 2\n"),
    QStringLiteral("a = 01\n"),
    QStringLiteral("a = 1.\n"),
    QStringLiteral("a = .5\n"),
    QStringLiteral("a = True\n"),
    QStringLiteral("a = \"\\e\"\n"),
    QStringLiteral("a = \"\\u12\"\n"),
    QStringLiteral("a = \"\\x41\"\n"),
    QStringLiteral("key = \"a\" \"b\"\n"),
    QStringLiteral("a = 1__0\n"),
    QStringLiteral("just words\n"),
    QStringLiteral("a =\n"),
    QStringLiteral("a = [1 2]\n"),
    // JSON knows these, TOML does not: Codex could not read the file.
    QStringLiteral("a = \"\\/\"\n"),
    QStringLiteral("a = \"\\ud800\"\n"),
    QStringLiteral("a = \"raw\x7f delete\"\n"),
};

// TOML, but more than the installer can check completely.
const QStringList unsupportedDocuments = {
    QStringLiteral("[[servers]]\nname = 1\n"),
    QStringLiteral("a.b = 1\n"),
    QStringLiteral("a = { x = 1 }\n"),
    QStringLiteral("a = 1979-05-27\n"),
    QStringLiteral("a = inf\n"),
    QStringLiteral("a = nan\n"),
    QStringLiteral("a = 0x1F\n"),
    QStringLiteral("a = 0o17\n"),
    QStringLiteral("a = 0b11\n"),
    QStringLiteral("a = \"raw\ttab\"\n"),
    QStringLiteral("a = \"\"\"multi\"\"\"\n"),
};

} // namespace

TEST(CodexTomlSubset, AcceptsAndRefusesDocuments)
{
    for (const QString &document : acceptedDocuments)
        EXPECT_TRUE(accepted(document)) << document.toStdString();

    // Broken and merely unsupported documents are refused in the same way and with the same
    // message, so one loop serves both lists.
    for (const QStringList *refused : {&invalidDocuments, &unsupportedDocuments}) {
        for (const QString &document : *refused)
            EXPECT_FALSE(accepted(document)) << document.toStdString();
    }
}

TEST(CodexTomlSubset, JoinsArraysAndDropsComments)
{
    // The array covers four physical lines and becomes one logical line. Its parts are joined by
    // single spaces, the comment after "a" is dropped and the trailing comma is kept. The header
    // loses its comment as well.
    EXPECT_EQ(CodexTomlSubset::logicalLines(QStringLiteral("args = [\n  \"a\", # one\n  \"b\",\n]\n[t] # table\n")),
              (QStringList{QStringLiteral("args = [ \"a\", \"b\", ]"), QStringLiteral("[t]")}));
    EXPECT_EQ(CodexTomlSubset::logicalLines(QStringLiteral("# c\n\n")), QStringList());
    // Windows and Unix line endings must give equal logical lines, with no carriage return left at
    // the end of a value.
    EXPECT_EQ(CodexTomlSubset::logicalLines(QStringLiteral("a = 1\r\nb = 2\r\n")),
              CodexTomlSubset::logicalLines(QStringLiteral("a = 1\nb = 2\n")));
}

TEST(CodexTomlSubset, ReadsSimpleTableHeaders)
{
    // Spaces around the dot are not part of the names, so this gives two parts. A dot inside
    // quotes does not separate, so "a.b" in the next check stays one part.
    EXPECT_EQ(CodexTomlSubset::tablePath(QStringLiteral("[ a . b ]")), (QStringList{"a", "b"}));
    EXPECT_EQ(CodexTomlSubset::tablePath(QStringLiteral("[\"a.b\"]")), QStringList{"a.b"});
    EXPECT_EQ(CodexTomlSubset::tablePath(QStringLiteral("[mcp_servers.'velmora']")),
              (QStringList{"mcp_servers", "velmora"}));
    // An array of tables, a key with an array value and a path with an empty part give no path at
    // all, rather than an empty or partial one.
    EXPECT_FALSE(CodexTomlSubset::tablePath(QStringLiteral("[[servers]]")));
    EXPECT_FALSE(CodexTomlSubset::tablePath(QStringLiteral("a = [1]")));
    EXPECT_FALSE(CodexTomlSubset::tablePath(QStringLiteral("[a..b]")));
}

namespace {

// Whether Python's own TOML reader loads each document, asked of one
// process for them all (as a JSON list on its input, an answer a line).
QList<bool> pythonReads(const QString &python, const QStringList &documents)
{
    // The documents travel as a JSON array, so line breaks, tabs and control characters inside
    // them arrive unchanged. The script catches nothing but TOMLDecodeError. Any other failure,
    // such as a missing tomllib, ends it early with too few answers, which the count check below
    // reports together with Python's error output.
    QProcess process;
    process.start(python, {QStringLiteral("-c"), QStringLiteral(R"(import json, sys, tomllib
for document in json.load(sys.stdin):
    try:
        tomllib.loads(document)
        print(1)
    except tomllib.TOMLDecodeError:
        print(0))")});
    // EXPECT is needed here because the ASSERT macros return without a value, which a function
    // returning a list does not allow.
    EXPECT_TRUE(process.waitForStarted(vrell::testing::scaledMilliseconds(30'000)));
    process.write(QJsonDocument(QJsonArray::fromStringList(documents)).toJson());
    // json.load reads until its input ends. Without closing the channel the script would wait for
    // more, and the unlimited wait below would not return.
    process.closeWriteChannel();
    // However long a busy machine takes: CTest's time-out ends a hang.
    EXPECT_TRUE(process.waitForFinished(-1));
    QList<bool> read;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        // Splitting after the final line break leaves an empty last piece, which is not an answer.
        if (!line.isEmpty())
            read.append(line == "1");
    }
    EXPECT_EQ(read.size(), documents.size()) << process.readAllStandardError().toStdString();
    return read;
}

} // namespace

// What the subset accepts is TOML to another reader, and what it refuses as
// broken that reader refuses too.
TEST(CodexTomlSubset, AgreesWithPythonsReader)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    // Pairs a list with the answer expected from Python. The reference is sound because the lists
    // live at file scope. The unsupported group expects true, since those documents are valid TOML
    // that the subset declines.
    struct Group {
        const QStringList &documents;
        bool read;
    };
    for (const Group &group :
         {Group{acceptedDocuments, true}, Group{invalidDocuments, false}, Group{unsupportedDocuments, true}}) {
        const QList<bool> read = pythonReads(python, group.documents);
        // If Python stopped early there are fewer answers than documents. The bound keeps the
        // index within both lists, and the shortfall has already been reported by pythonReads().
        for (qsizetype index = 0; index < std::min(read.size(), group.documents.size()); ++index)
            EXPECT_EQ(read[index], group.read) << group.documents[index].toStdString();
    }
}
