/*
 * Knows where each agent keeps its configuration and skills, and provides the path checks, file
 * access, receipt and lock that setup works with. The constructor fixes the home folder, the
 * endpoint and the skill bundle, and throws if the environment or the bundle is unusable.
 * statuses(), install() and remove() each create an inspector on this object for the one call and
 * leave the work to a status reader or a setup object. The receipt is a JSON file validated in
 * full whenever it is read, and dismissOffer() shows how to change it: read, edit and write inside
 * locked().
 */
#include "AgentIntegrationInstaller.h"

#include "AgentConfigInspector.h"
#include "AgentIntegrationSetup.h"
#include "AgentIntegrationStatusReader.h"
#include "AtomicFileWriter.h"
#include "BuildSettings.h"
#include "JsonReader.h"
#include "JsonWriter.h"
#include "PrivateFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <limits>

namespace vrell {
namespace {

// checkPath() refuses a link anywhere on a configuration path, so a write
// opens every level from the file system's root down without following one.
const QString noLinkRoot = QStringLiteral("/");

const QString receiptNeedsRepair = QStringLiteral(
    "The Velmora integration receipt needs repair. No platform files were changed.");
const QString invalidPlatform = QStringLiteral(
    "The Velmora integration receipt has an invalid platform. No files were changed.");
const QString invalidSkillNames = QStringLiteral(
    "The Velmora integration receipt has invalid skill names. No files were changed.");
const QString invalidOwnership = QStringLiteral(
    "The Velmora integration receipt has invalid ownership details. No files were changed.");

// The pattern has to cover the whole text, so "1.2.3-beta" is no version although it starts like
// one.
bool matchesWhole(const QString &pattern, const QString &text)
{
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
    return expression.match(text).hasMatch();
}

// The name becomes a folder in skillPath(). Without slashes and dots in the allowed characters it
// stays a single folder below the skills directory.
bool isSkillName(const QString &name)
{
    return matchesWhole(QStringLiteral("velmora-[a-z0-9-]+"), name);
}

bool isVersion(const QString &version)
{
    return matchesWhole(QStringLiteral("[0-9]+\\.[0-9]+\\.[0-9]+"), version);
}

// The hash must have the form hash() produces, 64 lowercase hexadecimal digits; capital letters
// are refused. Members besides path and hash are allowed.
bool isOwnershipEntry(const QJsonValue &value)
{
    const QJsonObject entry = value.toObject();
    return value.isObject() && !entry.isEmpty() && entry.value(QStringLiteral("path")).isString()
        && entry.value(QStringLiteral("hash")).isString()
        && matchesWhole(QStringLiteral("[a-f0-9]{64}"), entry.value(QStringLiteral("hash")).toString());
}

// Throws on the first thing that does not fit, with a message for the kind of problem. An empty
// "skills" object passes and "config" may be absent, but an unknown platform key does not pass.
void validatePlatformEntry(const QString &key, const QJsonValue &value)
{
    const QJsonObject record = value.toObject();
    if (!agentPlatformFromRawValue(key) || !value.isObject() || record.isEmpty()
        || !record.value(QStringLiteral("version")).isString()
        || !isVersion(record.value(QStringLiteral("version")).toString())
        || !record.value(QStringLiteral("skills")).isObject())
        throw AgentIntegrationFailure(invalidPlatform);
    const QJsonObject skills = record.value(QStringLiteral("skills")).toObject();
    for (auto skill = skills.begin(); skill != skills.end(); ++skill) {
        if (!isSkillName(skill.key()))
            throw AgentIntegrationFailure(invalidSkillNames);
    }
    // Iterating over the object this way gives its values; the loop above needed the keys.
    for (const QJsonValue &entry : skills) {
        if (!isOwnershipEntry(entry))
            throw AgentIntegrationFailure(invalidOwnership);
    }
    if (record.contains(QStringLiteral("config")) && !isOwnershipEntry(record.value(QStringLiteral("config"))))
        throw AgentIntegrationFailure(invalidOwnership);
}

void validateBundle(const AgentSkillBundle &bundle)
{
    QSet<QString> names;
    bool valid = !bundle.skills.empty() && isVersion(bundle.version);
    for (const AgentSkillBundle::Skill &skill : bundle.skills) {
        // Two skills of the same name would end up at the same SKILL.md path, so a repeated name
        // makes the whole bundle invalid.
        valid = valid && isSkillName(skill.name) && !names.contains(skill.name);
        names.insert(skill.name);
    }
    if (!valid)
        throw AgentIntegrationFailure(
            QStringLiteral("The bundled Velmora skills are invalid. Reinstall Velmora Vrell."));
}

// checkPath() refuses links at every level, so a home folder reached through one would block all
// work. Resolving it once here avoids that. A home that does not exist has no canonical path and
// is used as given.
QString resolvedHome(const QString &home)
{
    const QString canonical = QFileInfo(home).canonicalFilePath();
    return canonical.isEmpty() ? home : canonical;
}

} // namespace

AgentIntegrationInstaller::AgentIntegrationInstaller(const QString &home, Environment environment,
                                                     const QByteArray &bundleData)
    : m_home(resolvedHome(home))
    , m_environment(std::move(environment))
    , m_endpoint(QString::fromUtf8(BuildSettings::agentMcpUrl))
{
    // A relative value would point to different files depending on the folder the app was started
    // in. An empty value counts as not set and leads to the default paths.
    for (const char *name : {"XDG_CONFIG_HOME", "CODEX_HOME"}) {
        const QString value = environmentValue(name);
        if (!value.isEmpty() && !value.startsWith(QLatin1Char('/')))
            throw AgentIntegrationFailure(
                QString::fromLatin1(name)
                + QStringLiteral(" must use an absolute path. No integration files were changed."));
    }
    m_bundle = AgentSkillBundle::decode(bundleData);
    validateBundle(m_bundle);
}

QString AgentIntegrationInstaller::environmentValue(const char *name) const
{
    return m_environment.value(QString::fromLatin1(name));
}

QString AgentIntegrationInstaller::receiptPath() const
{
    const QString configHome = environmentValue("XDG_CONFIG_HOME");
    const QString base = configHome.isEmpty() ? m_home + QStringLiteral("/.config") : configHome;
    return base + QStringLiteral("/velmora/agent-integrations.json");
}

// Lies beside the receipt, so apps that share a receipt through the same XDG_CONFIG_HOME also
// share the lock.
QString AgentIntegrationInstaller::lockPath() const
{
    return QFileInfo(receiptPath()).path() + QStringLiteral("/agent-integrations.lock");
}

QString AgentIntegrationInstaller::configPath(AgentPlatform platform) const
{
    switch (platform) {
    case AgentPlatform::claudeCode: {
        const QString profile = environmentValue("CLAUDE_CONFIG_DIR");
        // Comparing cleaned paths lets the default folder through when it is spelled with a
        // trailing slash. Any other folder is refused, as the path returned below would not be the
        // one that profile uses.
        if (!profile.isEmpty() && QDir::cleanPath(profile) != QDir::cleanPath(m_home + QStringLiteral("/.claude")))
            throw AgentIntegrationFailure(QStringLiteral("Claude Code uses a custom configuration directory. Set up "
                                                         "Velmora manually in that Claude Code profile."));
        return m_home + QStringLiteral("/.claude.json");
    }
    case AgentPlatform::codex: {
        const QString codexHome = environmentValue("CODEX_HOME");
        return (codexHome.isEmpty() ? m_home + QStringLiteral("/.codex") : codexHome) + QStringLiteral("/config.toml");
    }
    case AgentPlatform::cursor:
        return m_home + QStringLiteral("/.cursor/mcp.json");
    }
    return {};
}

QString AgentIntegrationInstaller::skillPath(AgentPlatform platform, const QString &skillName) const
{
    // Codex and Cursor get the same folder, so one SKILL.md serves both, and deleting it for one
    // of them takes it from the other.
    const QString folder = platform == AgentPlatform::claudeCode ? QStringLiteral("/.claude/skills/")
                                                                 : QStringLiteral("/.agents/skills/");
    return m_home + folder + skillName + QStringLiteral("/SKILL.md");
}

// Walks from the path up to the root. For "/h/.codex/config.toml" it looks at the file, then
// "/h/.codex", then "/h". Levels that do not exist yet are no links and pass, while a link whose
// target is missing is still refused.
void AgentIntegrationInstaller::checkPath(const QString &path) const
{
    QString item = QDir::cleanPath(path);
    while (!item.isEmpty() && item != QStringLiteral("/")) {
        if (QFileInfo(item).isSymLink())
            throw AgentIntegrationFailure(QStringLiteral("Velmora cannot safely modify a linked configuration path: ")
                                          + item);
        item = QFileInfo(item).path();
        // The parent of a relative path ends at ".", whose parent is "." again; without this the
        // loop would not end.
        if (item == QStringLiteral("."))
            break;
    }
}

// Gives nothing for an absent file, which callers must keep apart from an empty one. The limit
// passed on is the largest possible, so size is no reason to refuse.
std::optional<QByteArray> AgentIntegrationInstaller::read(const QString &path) const
{
    checkPath(path);
    return PrivateFiles::read(path, std::numeric_limits<qint64>::max());
}

// Climbs to the nearest folder that exists and creates the missing ones on the way back down, each
// open to its owner alone. Folders already present keep their permissions.
void AgentIntegrationInstaller::makeFolders(const QString &path) const
{
    const QString folder = QDir::cleanPath(path);
    if (QFileInfo(folder).isDir())
        return;
    makeFolders(QFileInfo(folder).path());
    // mkdir also fails when another process has just created the folder, so a failure counts only
    // if there is still no folder.
    if (!QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) && !QFileInfo(folder).isDir())
        throw FileError(folder, QStringLiteral("could not be created"), 0);
}

// Replaces the file whatever it holds now. That suits the receipt, which is changed under the
// lock; files an agent may also write need writeIfUnchanged().
void AgentIntegrationInstaller::write(const QByteArray &bytes, const QString &path) const
{
    checkPath(path);
    makeFolders(QFileInfo(path).path());
    PrivateFiles::writeAtomically(path, bytes, noLinkRoot);
}

// The previous bytes must be the ones the new content was worked out from, such as AgentConfig's
// sourceData. Nothing means that the file was absent and has to be absent still.
void AgentIntegrationInstaller::writeIfUnchanged(const QByteArray &bytes, const QString &path,
                                                 const std::optional<QByteArray> &previous) const
{
    const AgentIntegrationFailure changedDuringSetup(
        QStringLiteral("A platform file changed during setup. Try again after reviewing it."));
    const auto identityAsJudged = [&]() -> std::optional<FileIdentity> {
        checkPath(path);
        const std::optional<IdentifiedFile> present = PrivateFiles::readIdentified(path,
                                                                                   std::numeric_limits<qint64>::max());
        // Compares optionals, so a file that has appeared or vanished since counts as changed, and
        // an empty file is not the same as none.
        if ((present ? std::optional(present->bytes) : std::nullopt) != previous)
            throw changedDuringSetup;
        return present ? std::optional(present->identity) : std::nullopt;
    };
    // This first look is for its exception alone: a file that has already changed ends the call
    // before folders or new data are created.
    identityAsJudged();
    makeFolders(QFileInfo(path).path());
    AtomicFileWriter writer(path, noLinkRoot);
    writer.append(bytes);
    // The agent may rewrite its file at any moment: the new bytes are on disk
    // before the last look, and the rename happens only over the very file
    // that look read.
    writer.sync();
    if (!writer.commitReplacing(identityAsJudged()))
        throw changedDuringSetup;
}

// Bytes that are not JSON throw JsonDecodeError, while valid JSON of another kind throws
// AgentIntegrationFailure. Empty input gives an empty object, so an empty receipt goes on to
// readReceipt(), where the missing schemaVersion makes it one that needs repair.
QJsonObject AgentIntegrationInstaller::jsonObject(const QByteArray &bytes, const QString &label)
{
    if (bytes.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodeError(error.errorString());
    if (!document.isObject())
        throw AgentIntegrationFailure(label + QStringLiteral(" configuration is not a JSON object."));
    return document.object();
}

// An absent receipt is a valid start and gives one without platforms. Otherwise the object is
// returned as read, with members not checked here, so writing it back loses none of them.
QJsonObject AgentIntegrationInstaller::readReceipt() const
{
    checkPath(receiptPath());
    const std::optional<QByteArray> bytes = read(receiptPath());
    if (!bytes)
        return {{QStringLiteral("schemaVersion"), 1}, {QStringLiteral("platforms"), QJsonObject()}};
    const QJsonObject receipt = jsonObject(*bytes, QStringLiteral("Velmora integration receipt"));
    const QJsonValue schema = receipt.value(QStringLiteral("schemaVersion"));
    // The type is tested along with the number, so the string "1" is refused; 1 and 1.0 are the
    // same to JSON.
    if (!schema.isDouble() || schema.toDouble() != 1.0 || !receipt.value(QStringLiteral("platforms")).isObject())
        throw AgentIntegrationFailure(receiptNeedsRepair);
    const QJsonObject platforms = receipt.value(QStringLiteral("platforms")).toObject();
    // One bad entry rejects the receipt as a whole, including for callers that care about another
    // platform.
    for (auto entry = platforms.begin(); entry != platforms.end(); ++entry)
        validatePlatformEntry(entry.key(), entry.value());
    return receipt;
}

std::optional<QJsonObject> AgentIntegrationInstaller::platformRecord(const QJsonObject &receipt, AgentPlatform platform)
{
    const QJsonValue record = receipt.value(QStringLiteral("platforms")).toObject().value(rawValue(platform));
    if (!record.isObject())
        return std::nullopt;
    return record.toObject();
}

// Runs the body while holding a lock that works between processes. It cannot be nested: a body
// that calls locked() again finds its own folder and throws.
void AgentIntegrationInstaller::locked(const std::function<void()> &body) const
{
    const QString folder = QFileInfo(receiptPath()).path();
    checkPath(folder);
    makeFolders(folder);
    const QString lock = lockPath();
    // Creating a folder is a single step that fails if it already exists, so of several apps only
    // one gets past this line. A crash leaves the folder behind, which is why the message tells
    // how to remove it.
    if (!QDir().mkdir(lock, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw AgentIntegrationFailure(
            QStringLiteral("Another Velmora app is changing agent integrations. If setup was interrupted, quit all "
                           "Velmora apps, remove the empty lock folder at ")
            + lock + QStringLiteral(", and try again."));
    // The destructor also runs when the body throws. It is set up only after mkdir succeeded, so a
    // failed attempt does not remove another app's lock. rmdir takes away empty folders only, so
    // nothing may be stored in the lock.
    struct LockRelease {
        QString path;
        ~LockRelease() { QDir().rmdir(path); }
    } release{lock};
    body();
}

void AgentIntegrationInstaller::dismissOffer() const
{
    locked([this] {
        // Read inside the lock: a receipt read earlier could miss what another app has written
        // since, and writing it back would undo that.
        QJsonObject receipt = readReceipt();
        receipt.insert(QStringLiteral("offerDismissed"), true);
        write(JsonWriter::write(receipt), receiptPath());
    });
}

bool AgentIntegrationInstaller::isOfferDismissed() const
{
    try {
        // Only the JSON value true counts; a missing member, 1 or "true" goes on to the check
        // below.
        if (readReceipt().value(QStringLiteral("offerDismissed")) == QJsonValue(true))
            return true;
    } catch (const std::exception &) {
        // An unreadable receipt leaves the answer to the agents' files.
    }
    // An agent that is already configured makes the offer pointless, so it counts as dismissed
    // without a mark in the receipt. This call stands outside the try block, and its exceptions
    // reach the caller.
    const std::vector<AgentIntegrationStatus> all = statuses();
    return std::any_of(all.begin(), all.end(), [](const AgentIntegrationStatus &status) { return status.configured; });
}

std::vector<AgentIntegrationStatus> AgentIntegrationInstaller::statuses() const
{
    const AgentConfigInspector inspector(*this, m_endpoint);
    return AgentIntegrationStatusReader(*this, inspector).statuses();
}

void AgentIntegrationInstaller::install(AgentPlatform platform) const
{
    // The inspector refers back to this object and is made anew for the call, so it must not be
    // kept beyond the installer's life.
    const AgentConfigInspector inspector(*this, m_endpoint);
    AgentIntegrationSetup(*this, inspector).install(platform);
}

void AgentIntegrationInstaller::remove(AgentPlatform platform) const
{
    const AgentConfigInspector inspector(*this, m_endpoint);
    AgentIntegrationSetup(*this, inspector).remove(platform);
}

// Receipts store this text and later runs compare with it. Another algorithm or capital letters
// would make recorded hashes fail to match.
QString AgentIntegrationInstaller::hash(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace vrell
