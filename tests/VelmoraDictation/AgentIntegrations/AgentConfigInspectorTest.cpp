/*
 * Pins down how AgentConfigInspector reads the configuration files of three agent platforms and
 * which texts it proposes for installing and removing the Velmora entry. The tests write a file
 * into a temporary home, inspect it, and compare the resulting AgentConfig or the refusal's
 * message byte for byte. JSON files are covered first, then the rules for recognising an entry,
 * and last the marked block in Codex's TOML file. Expected texts are built from the configured
 * endpoint, so they follow a change of that address.
 */
#include "AgentIntegrations/AgentConfigInspector.h"
#include "AgentHome.h"
#include "BuildSettings.h"
#include "JsonReader.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace vrell;
using vrell::testing::AgentHome;

namespace {

// These paths are relative to the home that AgentHome provides.
const QString claudeFile = QStringLiteral(".claude.json");
const QString cursorFile = QStringLiteral(".cursor/mcp.json");
const QString codexFile = QStringLiteral(".codex/config.toml");

// googletest builds a new fixture for every test, so each one begins with its own m_home.
class AgentIntegrationConfigEntries : public ::testing::Test {
protected:
    AgentConfig inspect(AgentPlatform platform) const
    {
        // The installer and inspector are built anew for each call, so a test can rewrite a file
        // and inspect it again.
        const AgentIntegrationInstaller installer = m_home.installer();
        return AgentConfigInspector(installer, installer.endpoint()).inspect(platform);
    }

    // The refusal's message, or an empty text when the inspection passed.
    QString refusal(AgentPlatform platform) const
    {
        // Only an AgentIntegrationFailure becomes text. Another kind of exception passes through
        // and fails the test, which is why malformed JSON is checked with inspect directly.
        try {
            inspect(platform);
        } catch (const AgentIntegrationFailure &failure) {
            return failure.message();
        }
        return {};
    }

    // Judges one entry without a file. Codex entries are passed as JSON here as well, although the
    // platform's own file is TOML.
    bool known(const QByteArray &json, AgentPlatform platform) const
    {
        const AgentIntegrationInstaller installer = m_home.installer();
        return AgentConfigInspector(installer, installer.endpoint())
            .isKnownEntry(JsonReader::parseObject(json).object(), platform);
    }

    static QString endpoint() { return QString::fromUtf8(BuildSettings::agentMcpUrl); }
    static QByteArray url() { return endpoint().toUtf8(); }
    // The exact text the inspector writes for Codex. Its last line, the END marker with its
    // newline, is 32 bytes long, which the tests below use to cut the block open with chopped(32)
    // and right(32).
    static QByteArray block()
    {
        return "# BEGIN VELMORA AGENT INTEGRATION\n[mcp_servers.velmora]\nurl = \"" + url()
            + "\"\n# END VELMORA AGENT INTEGRATION\n";
    }

    AgentHome m_home;
};

} // namespace

TEST_F(AgentIntegrationConfigEntries, MissingJsonFilesGetTheCompactEntry)
{
    // No file has been written yet. A missing file is a normal start and not a refusal, unlike an
    // empty one.
    const AgentConfig claude = inspect(AgentPlatform::claudeCode);
    EXPECT_FALSE(claude.exists);
    EXPECT_FALSE(claude.matches);
    EXPECT_FALSE(claude.sourceData);
    EXPECT_EQ(claude.path, m_home.file(claudeFile));
    EXPECT_EQ(claude.installedData, "{\"mcpServers\":{\"velmora\":{\"type\":\"http\",\"url\":\"" + url() + "\"}}}");
    // Even without a file, the removed form keeps an empty server object.
    EXPECT_EQ(claude.removedData, QByteArrayLiteral("{\"mcpServers\":{}}"));
    // The hash covers the entry's value alone, without its name or the object around it.
    EXPECT_EQ(claude.desiredHash, AgentIntegrationInstaller::hash("{\"type\":\"http\",\"url\":\"" + url() + "\"}"));

    const AgentConfig cursor = inspect(AgentPlatform::cursor);
    // Cursor's entry has no "type" member, so its text and its hash differ from Claude Code's.
    EXPECT_EQ(cursor.installedData, "{\"mcpServers\":{\"velmora\":{\"url\":\"" + url() + "\"}}}");
    EXPECT_EQ(cursor.desiredHash, AgentIntegrationInstaller::hash("{\"url\":\"" + url() + "\"}"));
}

TEST_F(AgentIntegrationConfigEntries, JsonFilesAreRefusedWithTheirTexts)
{
    // An empty message means the file is accepted. An entry counts as a connection through its
    // name or through its content: {"x":1} counts because it is called velmora, and "b" because of
    // its command. Repeated keys are refused too, since a repeated velmora is a second connection
    // and a repeated mcpServers leaves no single place to edit.
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {"", "Claude Code's configuration is empty. Its file was kept unchanged."},
        {"{}", ""},
        {"[]", "Claude Code configuration is not a JSON object."},
        {R"({"mcpServers":null})", "Claude Code's MCP configuration needs an object. Its file was kept unchanged."},
        {R"({"mcpServers":[]})", "Claude Code's MCP configuration needs an object. Its file was kept unchanged."},
        {R"({"mcpServers":{"a":{"type":"http","url":")" + url()
             + R"("},"b":{"command":"npx","args":["-y","@velmora/cli@latest","mcp"]}}})",
         "Claude Code has multiple Velmora connections. Manage those connections in the platform first."},
        {R"({"mcpServers":{"velmora":{"x":1},"b":{"command":"npx","args":["-y","@velmora/cli@latest","mcp"]}}})",
         "Claude Code has multiple Velmora connections. Manage those connections in the platform first."},
        {R"({"mcpServers":{"velmora":{"x":1},"velmora":{"x":2}}})",
         "Claude Code has multiple Velmora connections. Manage those connections in the platform first."},
        {R"({"mcpServers":{},"mcpServers":{}})",
         "Claude Code's configuration could not be edited without changing other settings. Its file was kept "
         "unchanged."},
    };
    for (const auto &[json, message] : cases) {
        m_home.write(claudeFile, json);
        EXPECT_EQ(refusal(AgentPlatform::claudeCode), message) << json.toStdString();
    }
    // Broken JSON surfaces as the reader's own exception and not as a refusal with a message.
    m_home.write(claudeFile, "{");
    EXPECT_THROW(inspect(AgentPlatform::claudeCode), JsonDecodeError);
    m_home.write(claudeFile, "\xef\xbb\xbf{}");
    EXPECT_ANY_THROW(inspect(AgentPlatform::claudeCode))
        << "a byte-order mark is not JSON the entry can be spliced into";
}

TEST_F(AgentIntegrationConfigEntries, RecognisesTheHostedAndCommandForms)
{
    // Each case closes this fragment into an object, some with further members. Claude Code needs
    // a type of http or streamable-http beside the address, while Cursor and Codex take the
    // address alone, and Cursor refuses it with a type. An unknown member makes an entry
    // unrecognised. The command form must start npx with exactly these arguments; --categories may
    // follow, but only with a value that is not empty, and a type given with a command must be
    // stdio.
    const QByteArray hosted = "\"url\":\"" + url() + "\"";
    const std::vector<std::tuple<QByteArray, AgentPlatform, bool>> cases = {
        {'{' + hosted + '}', AgentPlatform::cursor, true},
        {'{' + hosted + '}', AgentPlatform::codex, true},
        {'{' + hosted + '}', AgentPlatform::claudeCode, false},
        {'{' + hosted + ",\"type\":\"http\"}", AgentPlatform::claudeCode, true},
        {'{' + hosted + ",\"type\":\"streamable-http\"}", AgentPlatform::claudeCode, true},
        {'{' + hosted + ",\"type\":\"sse\"}", AgentPlatform::claudeCode, false},
        {'{' + hosted + ",\"type\":\"http\",\"x\":1}", AgentPlatform::claudeCode, false},
        {'{' + hosted + ",\"type\":\"http\"}", AgentPlatform::cursor, false},
        {R"({"command":"npx","args":["-y","@velmora/cli@latest","mcp"]})", AgentPlatform::claudeCode, true},
        {R"({"command":"npx","args":["-y","@velmora/cli@latest","mcp"],"type":"stdio"})", AgentPlatform::cursor, true},
        {R"({"command":"npx","args":["-y","@velmora/cli@latest","mcp","--categories","chat"]})", AgentPlatform::codex,
         true},
        {R"({"command":"npx","args":["-y","@velmora/cli@latest","mcp","--categories"]})", AgentPlatform::codex, false},
        {R"({"command":"npx","args":["-y","@velmora/cli@latest","mcp","--categories",""]})", AgentPlatform::codex,
         false},
        {R"({"command":"npx","args":["-y","@velmora/cli@latest","mcp"],"type":"http"})", AgentPlatform::cursor, false},
        {R"({"command":"node","args":["-y","@velmora/cli@latest","mcp"]})", AgentPlatform::cursor, false},
    };
    for (const auto &[json, platform, expected] : cases)
        EXPECT_EQ(known(json, platform), expected) << json.toStdString() << " " << rawValue(platform).toStdString();
}

TEST_F(AgentIntegrationConfigEntries, HostedUrlsAllowOnlyWorkspaceAndCategories)
{
    const AgentIntegrationInstaller installer = m_home.installer();
    const AgentConfigInspector inspector(installer, installer.endpoint());
    const QString host = endpoint().section(QLatin1Char('/'), 2, 2);
    // The comparison is strict. A trailing slash, a fragment, an explicit default port, a user
    // name, plain http or another path each make the address a foreign one. Of the query, only the
    // parameter names workspace and categories are accepted, and a name may be repeated.
    const std::vector<std::pair<QString, bool>> cases = {
        {endpoint(), true},
        {endpoint() + QStringLiteral("?workspace=w1&categories=chat,records"), true},
        {endpoint() + QStringLiteral("?workspace=a&workspace=b"), true},
        {endpoint() + QStringLiteral("?team=1"), false},
        {endpoint() + QStringLiteral("/"), false},
        {endpoint() + QStringLiteral("#top"), false},
        {QStringLiteral("http://") + host + QStringLiteral("/mcp"), false},
        {QStringLiteral("https://") + host + QStringLiteral(":443/mcp"), false},
        {QStringLiteral("https://user@") + host + QStringLiteral("/mcp"), false},
        {QStringLiteral("https://") + host + QStringLiteral("/other"), false},
        {QStringLiteral("https://elsewhere.example/mcp"), false},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(inspector.isKnownHostedUrl(text), expected) << text.toStdString();
}

TEST_F(AgentIntegrationConfigEntries, EntriesUnderOtherNamesCountAndHashesIgnoreFormatting)
{
    // The entry is found by its address, although it is called "hosted".
    m_home.write(cursorFile, R"({"mcpServers":{"hosted":{"url":")" + url() + R"("}}})");
    const AgentConfig other = inspect(AgentPlatform::cursor);
    EXPECT_TRUE(other.exists);
    EXPECT_TRUE(other.matches);
    // The hashes agree because the entry's name is not part of them.
    EXPECT_EQ(other.hash, other.desiredHash);
    EXPECT_EQ(other.removedData, m_home.read(cursorFile)) << "an entry under another name is never taken out";

    // The members stand in the opposite order and have extra whitespace, yet the hash must equal
    // that of the compact text.
    m_home.write(claudeFile,
                 "{ \"mcpServers\" : { \"velmora\" : { \"url\" : \"" + url() + "\",\n \"type\" : \"http\" } } }");
    const AgentConfig spaced = inspect(AgentPlatform::claudeCode);
    EXPECT_TRUE(spaced.matches);
    EXPECT_EQ(spaced.hash, spaced.desiredHash);
    // Under the name velmora an entry exists whatever it holds; without a type it is just not one
    // that matches for Claude Code.
    m_home.write(claudeFile, R"({"mcpServers":{"velmora":{"url":")" + url() + R"("}}})");
    const AgentConfig urlOnly = inspect(AgentPlatform::claudeCode);
    EXPECT_TRUE(urlOnly.exists);
    EXPECT_FALSE(urlOnly.matches);
}

// Re-serialising the user's file could change what they wrote; the entry is
// spliced into their text instead and everything else stays byte for byte.
TEST_F(AgentIntegrationConfigEntries, EditsKeepEveryByteTheUserWrote)
{
    // A parse and rewrite would be likely to alter each of these: an integer too large for a
    // double, a float with a trailing zero, escapes that have shorter spellings, and a repeated
    // key. The repeated key is accepted here because it lies outside the servers.
    const QByteArray user = "{\n  \"big\": 123456789012345678901234567890,\n  \"float\": 1.50e+3,\n"
                            "  \"escaped\": \"\\u00e9\\/\\ud83d\\ude00\",\n  \"dup\": 1, \"dup\": 2,\n"
                            "  \"mcpServers\": {\n    \"notes\": {\"command\": \"notes-server\"}\n  }\n}\n";
    m_home.write(claudeFile, user);
    const AgentConfig added = inspect(AgentPlatform::claudeCode);
    const QByteArray entry = "\"velmora\":{\"type\":\"http\",\"url\":\"" + url() + "\"}";
    QByteArray expected = user;
    // The search finds the brace that closes "notes", and + 1 steps past it. The new member goes
    // right there with its comma in front, before the line break and indent that close mcpServers.
    expected.insert(user.indexOf("}\n  }") + 1, ',' + entry);
    EXPECT_EQ(added.installedData, expected);
    // With no entry to take out, the removed form is the file as it stands.
    EXPECT_EQ(added.removedData, user);

    m_home.write(claudeFile, expected);
    const AgentConfig present = inspect(AgentPlatform::claudeCode);
    EXPECT_TRUE(present.matches);
    // Removal also takes the comma that was added, so installing and then removing gives back the
    // user's exact bytes.
    EXPECT_EQ(present.removedData, user);

    // Without a server object, a whole mcpServers member is added after the last one, directly
    // before the closing brace.
    const QByteArray withoutServers = "{\"n\": 1E+2, \"s\": \"\\t\"}";
    m_home.write(claudeFile, withoutServers);
    const AgentConfig appended = inspect(AgentPlatform::claudeCode);
    EXPECT_EQ(appended.installedData, "{\"n\": 1E+2, \"s\": \"\\t\",\"mcpServers\":{" + entry + "}}");
    // The removed form adds the empty object here too, as it does for a missing file.
    EXPECT_EQ(appended.removedData, QByteArrayLiteral("{\"n\": 1E+2, \"s\": \"\\t\",\"mcpServers\":{}}"));

    // An object emptied of its one member is written as formatters write it.
    const QByteArray onlyEntry = "{\"mcpServers\": { \"velmora\": {\"url\": \"" + url() + "\", \"type\": \"http\"} }}";
    m_home.write(claudeFile, onlyEntry);
    EXPECT_EQ(inspect(AgentPlatform::claudeCode).removedData, QByteArrayLiteral("{\"mcpServers\": {}}"));
    // The same holds over several lines: the whitespace inside the emptied braces goes, while the
    // comma after them and the members that follow stay.
    const QByteArray reformatted =
        "{\n  \"mcpServers\": {\n    \"velmora\": {\n      \"type\": \"http\",\n      \"url\": \"" + url()
        + "\"\n    }\n  },\n  \"n\": 1\n}\n";
    m_home.write(claudeFile, reformatted);
    EXPECT_EQ(inspect(AgentPlatform::claudeCode).removedData,
              QByteArrayLiteral("{\n  \"mcpServers\": {},\n  \"n\": 1\n}\n"));
}

TEST_F(AgentIntegrationConfigEntries, CodexBlockIsAppendedAndCutOut)
{
    // For a missing Codex file the block is the whole content, and its removal leaves an empty
    // file.
    EXPECT_EQ(inspect(AgentPlatform::codex).installedData, block());
    EXPECT_FALSE(inspect(AgentPlatform::codex).sourceData);
    EXPECT_EQ(inspect(AgentPlatform::codex).removedData, QByteArray());

    // A last line without a newline gets one first, or the BEGIN marker would run on from the
    // user's setting. The next case ends in a newline and gets no second one.
    m_home.write(codexFile, "model = \"o3\"");
    EXPECT_EQ(inspect(AgentPlatform::codex).installedData, "model = \"o3\"\n" + block());
    m_home.write(codexFile, "model = \"o3\"\n");
    EXPECT_EQ(inspect(AgentPlatform::codex).installedData, "model = \"o3\"\n" + block());

    // The block sits between the user's own lines, so a cut that took too much on either side
    // would show in removedData.
    const QByteArray around = "model = \"o3\"\n" + block() + "# after\n\n[profiles.work]\nmodel = \"o4\"\n";
    m_home.write(codexFile, around);
    const AgentConfig managed = inspect(AgentPlatform::codex);
    EXPECT_TRUE(managed.exists);
    EXPECT_TRUE(managed.matches);
    // For a managed entry the hash covers the whole block, markers included.
    EXPECT_EQ(managed.hash, AgentIntegrationInstaller::hash(block()));
    // A matching block is already in place, so installing changes nothing.
    EXPECT_EQ(managed.installedData, around);
    EXPECT_EQ(managed.removedData, QByteArrayLiteral("model = \"o3\"\n# after\n\n[profiles.work]\nmodel = \"o4\"\n"));

    QByteArray edited = block();
    // An address with a workspace is a known hosted address, yet inside the markers it no longer
    // matches: the block then differs from the text that would be written.
    edited.replace("/mcp\"", "/mcp?workspace=w\"");
    m_home.write(codexFile, edited);
    EXPECT_TRUE(inspect(AgentPlatform::codex).exists);
    EXPECT_FALSE(inspect(AgentPlatform::codex).matches);

    // A table Codex added inside the block: our entry and the user's table.
    const QByteArray extra = "\n[mcp_servers.extra]\nurl = \"http://127.0.0.1:9/mcp\"\n";
    // Opens the block just before its END line and puts the user's table in between. The blank
    // line that begins extra stays with that table.
    const QByteArray withExtra = block().chopped(32) + extra + block().right(32);
    // The setting after the END marker belongs to the extra table, since in TOML a key belongs to
    // the last table opened. It is therefore no added setting of our entry.
    m_home.write(codexFile, "model = \"o3\"\n" + withExtra + "startup_timeout_sec = 10\n");
    const AgentConfig shared = inspect(AgentPlatform::codex);
    EXPECT_TRUE(shared.exists);
    EXPECT_TRUE(shared.matches);
    // The hash is that of the plain block, as if the extra table were not inside it.
    EXPECT_EQ(shared.hash, AgentIntegrationInstaller::hash(block()));
    EXPECT_EQ(shared.installedData, m_home.read(codexFile));
    // Our table and both marker lines go, and the extra table stays directly in front of its later
    // setting.
    EXPECT_EQ(shared.removedData, "model = \"o3\"\n" + extra + "startup_timeout_sec = 10\n");
    QByteArray editedWithExtra = withExtra;
    // Only our own address is followed by a blank line. The extra table's address also ends in
    // /mcp but has the END marker on the next line, so it is left alone.
    editedWithExtra.replace("/mcp\"\n\n", "/mcp?workspace=w\"\n\n");
    m_home.write(codexFile, editedWithExtra);
    EXPECT_TRUE(inspect(AgentPlatform::codex).exists);
    EXPECT_FALSE(inspect(AgentPlatform::codex).matches);

    // An entry without markers, written in a different style: a comment after the table name, a
    // blank line and a single-quoted string. It still matches.
    const QByteArray simple = "[mcp_servers.velmora] # mine\n\nurl = '" + url() + "'\n# note\n";
    m_home.write(codexFile, simple);
    const AgentConfig simpleEntry = inspect(AgentPlatform::codex);
    EXPECT_TRUE(simpleEntry.matches);
    // Without markers the hash covers the text as written, here the whole file with its last
    // comment.
    EXPECT_EQ(simpleEntry.hash, AgentIntegrationInstaller::hash(simple));
    // With no markers to show where a cut may be made, the removed form leaves the user's entry in
    // place.
    EXPECT_EQ(simpleEntry.removedData, simple);
    // The command form is recognised in TOML as it is in JSON.
    m_home.write(codexFile,
                 "[mcp_servers.velmora]\ncommand = \"npx\"\nargs = [\"-y\", \"@velmora/cli@latest\", \"mcp\"]\n");
    EXPECT_TRUE(inspect(AgentPlatform::codex).matches);
}

TEST_F(AgentIntegrationConfigEntries, CodexFilesAreRefusedWithTheirTexts)
{
    const QString existing = QStringLiteral(
        "Codex has an existing Velmora entry. Manage it from Codex or the Velmora CLI before setting it up here.");
    const QString advanced = QStringLiteral(
        "Codex uses an advanced TOML configuration. Manage Velmora from Codex settings.");
    // Markers with Windows line ends do not count as a managed block, so this file falls under the
    // existing-entry refusal.
    QByteArray crlf = block();
    crlf.replace("\n", "\r\n");
    // An empty message again means accepted. A key straight after the block still belongs to our
    // table and is refused as an added setting, whereas a comment or a new table there is fine.
    // Triple quotes are refused even inside a comment. Without a complete block, a velmora table
    // with unknown members, another table with our address or command, or a comment that names the
    // integration counts as an existing entry; beside a block, a second such table counts as
    // multiple entries.
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {block() + "startup_timeout_sec = 10\n",
         "The Velmora Codex connection has added settings. Keep or remove those in Codex before changing this "
         "integration."},
        {block() + "# fine\n\n[other]\nx = 1\n", ""},
        // The second block defines its table again, which the subset refuses first.
        {block() + block(),
         "Codex configuration has unsupported or invalid TOML. Manage Velmora from Codex MCP settings; the file was "
         "kept unchanged."},
        {block() + "[mcp_servers.notes]\nurl = \"" + url() + "\"\n",
         "Codex has multiple Velmora entries. Resolve them in Codex settings first."},
        {"# BEGIN VELMORA AGENT INTEGRATION\n[mcp_servers.velmora]\nurl = \"" + url() + "\"\n", existing},
        {crlf, existing},
        {"[mcp_servers.velmora]\nurl = \"" + url() + "\"\nenv = \"x\"\n", existing},
        {"[mcp_servers.velmora.env]\nx = \"y\"\n", existing},
        {"[mcp_servers.notes]\nurl = \"" + url() + "\"\n", existing},
        {"[mcp_servers.notes]\ncommand = \"npx\"\nargs = [\"@velmora/cli\"]\n", existing},
        {"mcp_servers = 1\n", existing},
        {"# a comment with \"\"\" in it\n", advanced},
        {"x = '''a'''\n", advanced},
        {"[[mcp_servers]]\n", advanced},
        {"a = inf\n",
         "Codex configuration has unsupported or invalid TOML. Manage Velmora from Codex MCP settings; the file was "
         "kept unchanged."},
        {"a = \"\xff\"\n", "Codex configuration is not readable text."},
        {"[mcp_servers.notes]\ncommand = \"notes\"\n", ""},
        // Our leftover markers are no entry; a table of ours or other words
        // about the integration still are.
        {"# END VELMORA AGENT INTEGRATION\n", ""},
        {"model = \"o3\"\n# BEGIN VELMORA AGENT INTEGRATION", ""},
        {"# END VELMORA AGENT INTEGRATION\n[mcp_servers.velmora]\nurl = \"" + url() + "\"\n", existing},
        {"# END VELMORA AGENT INTEGRATION\n[mcp_servers.notes]\nurl = \"" + url() + "\"\n", existing},
        {"# my VELMORA AGENT INTEGRATION notes\n", existing},
        // Tables inside the block after our entry are the user's, and are
        // judged as if they stood outside it.
        {block().chopped(32) + "\n[mcp_servers.notes]\nurl = \"" + url() + "\"\n" + block().right(32),
         "Codex has multiple Velmora entries. Resolve them in Codex settings first."},
        {block().chopped(32) + "\n[mcp_servers.velmora.env]\nx = \"y\"\n" + block().right(32),
         "Codex has multiple Velmora entries. Resolve them in Codex settings first."},
    };
    for (const auto &[toml, message] : cases) {
        // Each case replaces the whole file, so none depends on the one before it.
        m_home.write(codexFile, toml);
        EXPECT_EQ(refusal(AgentPlatform::codex), message) << toml.toStdString();
    }
}
