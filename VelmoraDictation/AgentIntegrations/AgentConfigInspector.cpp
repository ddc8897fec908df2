/*
 * Works out whether one agent's configuration holds a connection entry, and what the whole file
 * would read after adding or taking out that entry. inspect() gets the bytes through the installer
 * and passes them on in an AgentConfig that the JSON or the Codex path completes. The JSON path
 * judges parsed values but edits the text by byte offset, so the user's layout stays, and then
 * compares the results with the source. The Codex path looks first for its marker block, next for
 * a hand-written table, and otherwise appends a new block. Files with shapes these steps cannot
 * handle end in an AgentIntegrationFailure.
 */
#include "AgentConfigInspector.h"

#include "AgentIntegrationInstaller.h"
#include "CodexTomlSubset.h"
#include "JsonObjectText.h"
#include "JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>

namespace vrell {
namespace {

// Both markers include their newline, so the search in inspectCodex() finds a block only when the
// END line is also ended by one. Code that compares single lines has to chop that last byte off
// first.
const QByteArray beginMarker = QByteArrayLiteral("# BEGIN VELMORA AGENT INTEGRATION\n");
const QByteArray endMarker = QByteArrayLiteral("# END VELMORA AGENT INTEGRATION\n");
const QString managedName = QStringLiteral("velmora");
const QString serversKey = QStringLiteral("mcpServers");

[[noreturn]] void refuse(const QString &message)
{
    throw AgentIntegrationFailure(message);
}

// Hashes the value as written out again, not its text in the file. Blanks and member order are
// gone after parsing, so reformatting an entry leaves its fingerprint as it was.
QString entryHash(const QJsonValue &value)
{
    return AgentIntegrationInstaller::hash(JsonWriter::write(value));
}

// One JSON value's text read on its own.
QJsonValue parsedValue(const QByteArray &text)
{
    // The brackets make any value, even a bare string or number, a document with an array at the
    // top. Text that does not parse gives an empty array, and at(0) then yields an undefined
    // value.
    return QJsonDocument::fromJson('[' + text + ']').array().at(0);
}

QByteArray valueText(const QByteArray &text, const JsonObjectText::Member &member)
{
    return text.mid(member.valueBegin, member.end - member.valueBegin);
}

QString keptUnchanged(AgentPlatform platform)
{
    return displayName(platform)
        + QStringLiteral("'s configuration could not be edited without changing other settings. Its file was kept "
                         "unchanged.");
}

// The document without blanks, without the managed entry and without an
// "mcpServers" object that only held it: what no edit may change.
QByteArray withoutManagedEntry(const QByteArray &text)
{
    // Compacting first means that blanks added or lost around a splice do not count as a
    // difference.
    QByteArray compact = JsonObjectText::compacted(text);
    const std::optional<JsonObjectText> top = JsonObjectText::read(compact);
    if (!top || top->named(serversKey).size() != 1)
        return compact;
    // This offset stays good through the loop, because the members cut out all lie behind it. The
    // offsets inside the object do not, which is why each round reads it again.
    const qsizetype serversAt = top->named(serversKey).front().valueBegin;
    for (;;) {
        const std::optional<JsonObjectText> servers = JsonObjectText::read(compact, serversAt);
        if (!servers)
            return compact;
        const std::vector<JsonObjectText::Member> managed = servers->named(managedName);
        if (managed.empty()) {
            if (!servers->members().empty())
                return compact;
            // The now empty object goes as well, so a source without "mcpServers" equals an edit
            // that added it. For example, {"a":1,"mcpServers":{"velmora":{}}} becomes
            // {"a":1,"mcpServers":{}} and then {"a":1}.
            const std::optional<JsonObjectText> edited = JsonObjectText::read(compact);
            return edited ? edited->withoutMember(compact, edited->named(serversKey).front()) : compact;
        }
        compact = servers->withoutMember(compact, managed.front());
    }
}

// An edited file must still be a JSON object that differs from what the
// user wrote in the managed entry alone.
void checkOnlyTheEntryChanged(const QByteArray &source, const QByteArray &edited, AgentPlatform platform)
{
    // Both sides are reduced in the same way and compared byte by byte, so a changed value or a
    // moved member elsewhere is enough to refuse the edit.
    if (!QJsonDocument::fromJson(edited).isObject() || withoutManagedEntry(source) != withoutManagedEntry(edited))
        refuse(keptUnchanged(platform));
}

// Takes off only the two characters that TOML counts as blanks within a line. Other white space,
// such as a carriage return, stays and makes the line count as not empty.
QString trimmedOfSpacesAndTabs(const QString &line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && (line.at(start) == QLatin1Char(' ') || line.at(start) == QLatin1Char('\t')))
        ++start;
    while (end > start && (line.at(end - 1) == QLatin1Char(' ') || line.at(end - 1) == QLatin1Char('\t')))
        --end;
    return line.mid(start, end - start);
}

// Whether the first line that is neither blank nor a comment opens a table.
bool opensWithTable(const QString &text)
{
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = trimmedOfSpacesAndTabs(line);
        if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('#')))
            return trimmed.startsWith(QLatin1Char('['));
    }
    // Text made up of blanks and comments alone opens no table, so inspectCodex() treats it as
    // part of the managed block.
    return false;
}

// The text without the lines that are one of our markers alone.
QByteArray withoutMarkerLines(const QByteArray &text)
{
    QByteArray kept;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype newline = text.indexOf('\n', start);
        const qsizetype lineEnd = newline < 0 ? text.size() : newline;
        const QByteArrayView line = QByteArrayView(text).sliced(start, lineEnd - start);
        // Comparing without the newline also catches a marker on an unended last line. A marker
        // that is indented or followed by other text does not match and is kept.
        if (line != QByteArrayView(beginMarker).chopped(1) && line != QByteArrayView(endMarker).chopped(1))
            kept += QByteArrayView(text).sliced(start, std::min(lineEnd + 1, text.size()) - start);
        start = lineEnd + 1;
    }
    return kept;
}

// Takes the name as one dotted string or as separate parts. Deeper paths count too: mcp_servers,
// velmora, env is still part of our server.
bool isMakersServerPath(const QStringList &path)
{
    return (path.size() == 1 && (path.front() == QStringLiteral("mcp_servers.velmora")))
        || (path.size() >= 2 && path.at(0) == QStringLiteral("mcp_servers") && path.at(1) == managedName);
}

} // namespace

AgentConfigInspector::AgentConfigInspector(const AgentIntegrationInstaller &installer, QString endpoint)
    : m_installer(installer)
    , m_endpoint(std::move(endpoint))
    , m_host(m_endpoint.section(QLatin1Char('/'), 2, 2))
{
}

// Later checks compare against these exact bytes: inspectCodex() matches its block with them, and
// desiredHash is taken from them. Any change here, even to a blank, makes Codex blocks written
// earlier count as different.
QByteArray AgentConfigInspector::desiredEntry(AgentPlatform platform) const
{
    switch (platform) {
    case AgentPlatform::claudeCode:
        return JsonWriter::write(
            QJsonObject{{QStringLiteral("type"), QStringLiteral("http")}, {QStringLiteral("url"), m_endpoint}});
    case AgentPlatform::cursor:
        return JsonWriter::write(QJsonObject{{QStringLiteral("url"), m_endpoint}});
    case AgentPlatform::codex:
        // The endpoint goes between the quotes unescaped, so it must not contain a quote or a
        // backslash.
        return beginMarker + QByteArrayLiteral("[mcp_servers.velmora]\nurl = \"") + m_endpoint.toUtf8()
            + QByteArrayLiteral("\"\n") + endMarker;
    }
    return {};
}

AgentConfig AgentConfigInspector::inspect(AgentPlatform platform) const
{
    AgentConfig config;
    config.path = m_installer.configPath(platform);
    // Throws when the path or a folder above it is a symbolic link, before anything is read.
    m_installer.checkPath(config.path);
    config.sourceData = m_installer.read(config.path);
    return platform == AgentPlatform::codex ? inspectCodex(std::move(config))
                                            : inspectJson(platform, std::move(config));
}

// Qt's parser settles whether the document and its values are valid, while JsonObjectText supplies
// the positions for the edits. The order matters: refuse shapes that cannot be edited, find the
// one connection, build both results, then check them.
AgentConfig AgentConfigInspector::inspectJson(AgentPlatform platform, AgentConfig config) const
{
    const QString name = displayName(platform);
    const QByteArray bytes = config.sourceData.value_or(QByteArray());
    // An absent file and an empty one both give empty bytes, and jsonObject() turns those into an
    // empty object. Only sourceData tells them apart: the absent file may be created, the empty
    // one is refused.
    if (config.sourceData && bytes.isEmpty())
        refuse(name + QStringLiteral("'s configuration is empty. Its file was kept unchanged."));
    const QJsonObject document = AgentIntegrationInstaller::jsonObject(bytes, name);
    if (document.contains(serversKey) && !document.value(serversKey).isObject())
        refuse(name + QStringLiteral("'s MCP configuration needs an object. Its file was kept unchanged."));

    std::optional<JsonObjectText> top;
    std::optional<JsonObjectText> servers;
    if (config.sourceData) {
        top = JsonObjectText::read(bytes);
        // Readers differ on which of two "mcpServers" counts.
        if (!top || top->named(serversKey).size() > 1)
            refuse(keptUnchanged(platform));
        if (const std::vector<JsonObjectText::Member> serverMembers = top->named(serversKey); !serverMembers.empty()) {
            // Reading starts at the value but within the whole file's bytes, so the member offsets
            // count from the start of the file and fit the splices below.
            servers = JsonObjectText::read(bytes, serverMembers.front().valueBegin);
            if (!servers)
                refuse(keptUnchanged(platform));
        }
    }

    std::vector<QJsonValue> named;
    std::vector<QJsonValue> others;
    if (servers) {
        // Walks the members in the text and not the parsed object, where a name can occur only
        // once; a second "velmora" would go unnoticed there. The managed name counts whatever its
        // value is, other names only when the value is a known connection.
        for (const JsonObjectText::Member &member : servers->members()) {
            const QJsonValue value = parsedValue(valueText(bytes, member));
            if (member.key == managedName)
                named.push_back(value);
            else if (isKnownEntry(value, platform))
                others.push_back(value);
        }
    }
    // At most one connection may be present. A "velmora" entry next to a server called "work" with
    // the hosted URL gives one named and one other, which is refused because it would be unclear
    // which of them to change.
    if (named.size() > 1 || (!named.empty() && !others.empty()) || others.size() > 1)
        refuse(name
               + QStringLiteral(" has multiple Velmora connections. Manage those connections in the platform first."));
    const std::optional<QJsonValue> current = !named.empty() ? std::optional(named.front())
        : !others.empty()                                    ? std::optional(others.front())
                                                             : std::nullopt;

    const QByteArray desired = desiredEntry(platform);
    config.exists = current.has_value();
    // A "velmora" entry the user has altered, say with an extra "headers" member, exists but does
    // not match.
    config.matches = current && isKnownEntry(*current, platform);
    config.hash = current ? entryHash(*current) : QString();
    config.desiredHash = AgentIntegrationInstaller::hash(desired);
    // Joined as text, since desired is already JSON. For Cursor this gives
    // "velmora":{"url":"..."}, ready to be put into an object.
    const QByteArray managedMember = '"' + managedName.toUtf8() + QByteArrayLiteral("\":") + desired;
    if (!config.sourceData) {
        // With no file there is no layout to keep, so the whole document is composed here:
        // {"mcpServers":{"velmora":{...}}}.
        config.installedData = '{' + ('"' + serversKey.toUtf8() + QByteArrayLiteral("\":{")) + managedMember + "}}";
        config.removedData = JsonWriter::write(QJsonObject{{serversKey, QJsonObject()}});
        return config;
    }
    // The entry is spliced into the text as the user wrote it.
    if (!servers) {
        const QByteArray serversMember = '"' + serversKey.toUtf8() + QByteArrayLiteral("\":");
        config.installedData = top->withMemberAppended(bytes, serversMember + '{' + managedMember + '}');
        config.removedData = top->withMemberAppended(bytes, serversMember + QByteArrayLiteral("{}"));
    } else if (const std::vector<JsonObjectText::Member> present = servers->named(managedName); !present.empty()) {
        // Only the value's bytes are exchanged, so the entry keeps its place among the user's
        // other servers.
        config.installedData = JsonObjectText::withValueReplaced(bytes, present.front(), desired);
        config.removedData = servers->withoutMember(bytes, present.front());
    } else {
        config.installedData = servers->withMemberAppended(bytes, managedMember);
        // Without a member under the managed name there is nothing to take out, even when a known
        // connection stands under another name.
        config.removedData = bytes;
    }
    // Both results are checked before either reaches the caller, so a splice that went wrong ends
    // in a refusal and not in a written file.
    checkOnlyTheEntryChanged(bytes, config.installedData, platform);
    checkOnlyTheEntryChanged(bytes, config.removedData, platform);
    return config;
}

// Tries three cases in order: a complete marker block, one accepted hand-written table, and no
// entry at all. The block has to come first, because simpleCodexEntry() declines any text that
// holds the marker words.
AgentConfig AgentConfigInspector::inspectCodex(AgentConfig config) const
{
    const QByteArray bytes = config.sourceData.value_or(QByteArray());
    // Stateless makes a sequence cut off at the end of the file an error instead of keeping it for
    // a later call. Storing the result in a QString is what runs the decoding, so hasError() may
    // be asked only after that line.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        refuse(QStringLiteral("Codex configuration is not readable text."));
    // The code below works line by line, and inside a multi-line string a line could look like a
    // header or a key. The search covers the whole text, so these characters in a comment lead to
    // a refusal too.
    if (text.contains(QStringLiteral("\"\"\"")) || text.contains(QStringLiteral("'''"))
        || text.contains(QStringLiteral("[[mcp_servers")))
        refuse(QStringLiteral("Codex uses an advanced TOML configuration. Manage Velmora from Codex settings."));
    CodexTomlSubset::validate(text);

    const QByteArray desired = desiredEntry(AgentPlatform::codex);
    config.desiredHash = AgentIntegrationInstaller::hash(desired);
    // An accepted hand-written table returns with these values, so neither adding nor removing
    // changes its file.
    config.installedData = bytes;
    config.removedData = bytes;

    const qsizetype begin = bytes.indexOf(beginMarker);
    const qsizetype end = begin < 0 ? -1 : bytes.indexOf(endMarker, begin + beginMarker.size());
    if (end >= 0) {
        const qsizetype blockEnd = end + endMarker.size();
        // Codex adds a table before the file's last comment, which is often
        // our END marker: tables after our unchanged entry inside the block
        // are the user's, kept where they are when the entry goes.
        const QByteArray ours = desired.chopped(endMarker.size());
        const QByteArray inside = bytes.mid(begin, end - begin);
        // The block has to begin with the very bytes of our entry, and the next thing after it
        // must be a table header. A bare key there would belong to our own table and not to the
        // user.
        const bool holdsUsersTables = inside.startsWith(ours)
            && opensWithTable(QString::fromUtf8(inside.mid(ours.size())));
        // With user tables inside, the block is judged as if it held our entry alone. Given our
        // entry, then [projects.x] with its keys, then END, the block equals desired and matches,
        // while the [projects.x] lines go into usersTables and stay in the remainder.
        const QByteArray block = holdsUsersTables ? desired : bytes.mid(begin, blockEnd - begin);
        const QByteArray usersTables = holdsUsersTables ? inside.mid(ours.size()) : QByteArray();
        const QByteArray remainder = bytes.left(begin) + usersTables + bytes.mid(blockEnd);
        // Once our block is gone nothing of ours may be left, or removing it would leave a second
        // connection working.
        if (containsCodexEntry(QString::fromUtf8(remainder)))
            refuse(QStringLiteral("Codex has multiple Velmora entries. Resolve them in Codex settings first."));
        // Keys right after the END marker belong to the table before it:
        // ours, unless the user's tables stand in between.
        for (const QString &line : QString::fromUtf8(bytes.mid(blockEnd)).split(QLatin1Char('\n'))) {
            const QString trimmed = trimmedOfSpacesAndTabs(line);
            if (holdsUsersTables || trimmed.startsWith(QLatin1Char('[')))
                break;
            // A key such as "enabled = false" after END still extends [mcp_servers.velmora], as
            // markers are mere comments to TOML. Cutting the block out would hand that key to
            // whichever table comes before.
            if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('#')))
                refuse(QStringLiteral("The Velmora Codex connection has added settings. Keep or remove those in Codex "
                                      "before changing this integration."));
        }
        config.exists = true;
        config.matches = block == desired;
        config.hash = AgentIntegrationInstaller::hash(block);
        config.removedData = remainder;
        return config;
    }
    if (const std::optional<QString> entry = simpleCodexEntry(text)) {
        config.exists = true;
        config.matches = true;
        config.hash = AgentIntegrationInstaller::hash(entry->toUtf8());
        return config;
    }
    // Codex's own removal of our table takes the BEGIN marker with it and
    // leaves the END marker: a marker line without any table of ours is a
    // leftover of ours, dropped when the block is written afresh.
    const QByteArray withoutLeftovers = withoutMarkerLines(bytes);
    // Marker words that survive the cleaning stand on altered lines, for instance indented ones.
    // Such a file is refused, because a fresh block beside them could no longer be told apart.
    if (QString::fromUtf8(withoutLeftovers).contains(QStringLiteral("VELMORA AGENT INTEGRATION"))
        || containsCodexEntry(text))
        refuse(QStringLiteral("Codex has an existing Velmora entry. Manage it from Codex or the Velmora CLI before "
                              "setting it up here."));
    config.installedData = withoutLeftovers;
    // The block has to start on a line of its own. After an unended "x = 1" the BEGIN marker would
    // otherwise become a comment at the end of that line, and the block would not start with a
    // marker line.
    if (!config.installedData.isEmpty() && !config.installedData.endsWith('\n'))
        config.installedData += '\n';
    config.installedData += desired;
    return config;
}

// The groups are host, path, query and fragment. The host must equal m_host exactly, so a port or
// a user name in front makes it differ. With the right host, "/mcp" and
// "/mcp?workspace=a&categories=b" pass; "/mcp?workspace=a&x=1", "/mcp/" and "/mcp#" do not.
bool AgentConfigInspector::isKnownHostedUrl(const QString &text) const
{
    static const QRegularExpression parts(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(https://([^/?#]*)([^?#]*)(?:\?([^#]*))?(#.*)?)")));
    const QRegularExpressionMatch match = parts.match(text);
    if (!match.hasMatch() || match.captured(1) != m_host || match.captured(2) != QStringLiteral("/mcp")
        || match.hasCaptured(4))
        return false;
    // A lone "?" leaves the group captured but empty, and counts as no query.
    if (!match.hasCaptured(3) || match.captured(3).isEmpty())
        return true;
    for (const QString &item : match.captured(3).split(QLatin1Char('&'))) {
        // Names are compared after decoding, so "work%73pace" counts as "workspace". Values are
        // not looked at. A trailing "&" yields an item with an empty name and fails.
        const QString itemName = QUrl::fromPercentEncoding(item.section(QLatin1Char('='), 0, 0).toUtf8());
        if (itemName != QStringLiteral("workspace") && itemName != QStringLiteral("categories"))
            return false;
    }
    return true;
}

// Accepts exact shapes only. A further member, such as headers or environment variables, is a
// setting of the user's, so the entry no longer counts as one to leave alone or to recognise under
// another name.
bool AgentConfigInspector::isKnownEntry(const QJsonValue &value, AgentPlatform platform) const
{
    if (!value.isObject())
        return false;
    const QJsonObject entry = value.toObject();
    const QJsonValue url = entry.value(QStringLiteral("url"));
    // A URL that is not ours falls through to the command form, where the "url" member itself is
    // not allowed, so the answer is still false.
    if (url.isString() && isKnownHostedUrl(url.toString())) {
        if (platform != AgentPlatform::claudeCode)
            return entry.size() == 1;
        const QJsonValue type = entry.value(QStringLiteral("type"));
        return entry.size() == 2
            && (type == QJsonValue(QStringLiteral("http")) || type == QJsonValue(QStringLiteral("streamable-http")));
    }
    for (auto member = entry.begin(); member != entry.end(); ++member) {
        if (member.key() != QStringLiteral("command") && member.key() != QStringLiteral("args")
            && member.key() != QStringLiteral("type"))
            return false;
    }
    // A missing command is an undefined value, which differs from the string, so an empty object
    // ends here.
    if (entry.value(QStringLiteral("command")) != QJsonValue(QStringLiteral("npx")))
        return false;
    if (entry.contains(QStringLiteral("type"))
        && entry.value(QStringLiteral("type")) != QJsonValue(QStringLiteral("stdio")))
        return false;
    const QJsonArray args = entry.value(QStringLiteral("args")).toArray();
    if (!entry.value(QStringLiteral("args")).isArray())
        return false;
    for (const QJsonValue &arg : args) {
        if (!arg.isString())
            return false;
    }
    const bool plain = args.size() >= 3 && args.at(0) == QJsonValue(QStringLiteral("-y"))
        && args.at(1) == QJsonValue(QStringLiteral("@velmora/cli@latest"))
        && args.at(2) == QJsonValue(QStringLiteral("mcp"));
    // Three arguments are the plain command, and five add "--categories" with a value that is not
    // empty. Four would be the option without its value, and fails.
    return plain
        && (args.size() == 3
            || (args.size() == 5 && args.at(3) == QJsonValue(QStringLiteral("--categories"))
                && !args.at(4).toString().isEmpty()));
}

bool AgentConfigInspector::containsCodexEntry(const QString &text) const
{
    QStringList lines;
    try {
        lines = CodexTomlSubset::logicalLines(text);
    } catch (const AgentIntegrationFailure &) {
        // Text that cannot be split into lines counts as holding an entry. The callers refuse or
        // decline on true, so doubt leads to no edit.
        return true;
    }
    // The path of the table the current line belongs to. It stays empty for keys above the first
    // header.
    QStringList table;
    for (const QString &line : lines) {
        if (const std::optional<QStringList> header = CodexTomlSubset::tablePath(line)) {
            table = *header;
            if (isMakersServerPath(table))
                return true;
        } else if (const std::optional<QString> key = CodexTomlSubset::keyAtLineStart(line)) {
            const QStringList path = table + QStringList{*key};
            // "mcp_servers = { ... }" counts whatever it holds, because its inner names are not
            // looked into here. Under [mcp_servers], a key "velmora" gives the path mcp_servers,
            // velmora and is found the same way.
            if (path == QStringList{QStringLiteral("mcp_servers")} || isMakersServerPath(path))
                return true;
        }
        // Finds connections under other server names by their content: the endpoint or the
        // command's package name anywhere in a line below mcp_servers.
        if (!table.isEmpty() && table.front() == QStringLiteral("mcp_servers")
            && (line.contains(m_endpoint) || line.contains(QStringLiteral("@velmora/cli"))))
            return true;
    }
    return false;
}

// Accepts a single header whose body is either one url line or a command line with an args line,
// provided the rest of the text holds nothing of ours. The returned text is what inspectCodex()
// hashes, comments included.
std::optional<QString> AgentConfigInspector::simpleCodexEntry(const QString &text) const
{
    if (text.contains(QStringLiteral("VELMORA AGENT INTEGRATION")))
        return std::nullopt;
    // \s also matches newlines, so the match begins at any blank lines right above the header, and
    // these become part of the returned text and its hash.
    static const QRegularExpression header(QStringLiteral(R"(^\s*\[mcp_servers\.velmora\]\s*(?:#[^\n]*)?$)"),
                                           QRegularExpression::MultilineOption);
    QRegularExpressionMatchIterator headers = header.globalMatch(text);
    if (!headers.hasNext())
        return std::nullopt;
    const QRegularExpressionMatch found = headers.next();
    if (headers.hasNext())
        return std::nullopt;
    static const QRegularExpression nextTable(QStringLiteral(R"(^\s*\[)"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch next = nextTable.match(text, found.capturedEnd());
    // The entry runs up to the next header, without the blank lines before that one, or to the end
    // of the text when no table follows.
    const qsizetype end = next.hasMatch() ? next.capturedStart() : text.size();
    const QString entry = text.mid(found.capturedStart(), end - found.capturedStart());
    // Joins what stands before and after the entry, and declines if a second connection is found
    // there.
    if (containsCodexEntry(text.left(found.capturedStart()) + text.mid(end)))
        return std::nullopt;

    QStringList body;
    for (const QString &line : text.mid(found.capturedEnd(), end - found.capturedEnd()).split(QLatin1Char('\n'))) {
        const QString trimmed = trimmedOfSpacesAndTabs(line);
        if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('#')))
            body.append(trimmed);
    }
    if (body.size() == 1) {
        static const QRegularExpression urlLine(QStringLiteral(R"(^url\s*=\s*["']([^"']+)["']\s*(?:#.*)?$)"));
        const QRegularExpressionMatch url = urlLine.match(body.front());
        return url.hasMatch() && isKnownHostedUrl(url.captured(1)) ? std::optional(entry) : std::nullopt;
    }
    if (body.size() != 2)
        return std::nullopt;
    static const QRegularExpression commandLine(QStringLiteral(R"(^command\s*=\s*["']npx["']\s*(?:#.*)?$)"));
    // The two lines may come in either order. If neither starts with "args", the second is picked
    // here and the test below turns it down.
    const QString argsLine = body.at(0).startsWith(QStringLiteral("args")) ? body.at(0) : body.at(1);
    if ((!commandLine.match(body.at(0)).hasMatch() && !commandLine.match(body.at(1)).hasMatch())
        || !argsLine.startsWith(QStringLiteral("args")) || !argsLine.contains(QLatin1Char('=')))
        return std::nullopt;
    QJsonParseError error;
    // A TOML array of double-quoted strings on one line is also valid JSON, so Qt's parser can
    // read it. Single quotes, a trailing comma or a comment after the array are errors there, and
    // the table is then not accepted.
    const QJsonDocument args = QJsonDocument::fromJson(argsLine.mid(argsLine.indexOf(QLatin1Char('=')) + 1).toUtf8(),
                                                       &error);
    if (error.error != QJsonParseError::NoError || !args.isArray())
        return std::nullopt;
    // Put into JSON form so that isKnownEntry() applies the same argument rules to Codex as to the
    // other agents.
    const QJsonObject command{{QStringLiteral("command"), QStringLiteral("npx")},
                              {QStringLiteral("args"), args.array()}};
    return isKnownEntry(command, AgentPlatform::codex) ? std::optional(entry) : std::nullopt;
}

} // namespace vrell
