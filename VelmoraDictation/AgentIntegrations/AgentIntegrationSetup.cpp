/*
 * Installs or removes one agent's connection entry and skill files, using the receipt as proof of
 * what may be touched. Both operations run under the shared lock and in two phases: first they
 * read, check and plan, where a refusal leaves every file as it was; then they write. Inspection
 * supplies the connection's hashes and its ready-made file contents, while skills are compared
 * byte for byte with the bundle. The receipt is written last, and by an install also before the
 * agent's files, so that an interrupted run can be repeated.
 */
#include "AgentIntegrationSetup.h"

#include "AgentConfigInspector.h"
#include "AgentIntegrationInstaller.h"
#include "AgentIntegrationVersion.h"
#include "JsonWriter.h"
#include "PrivateFiles.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonObject>

namespace vrell {
namespace {

const QString versionKey = QStringLiteral("version");
const QString skillsKey = QStringLiteral("skills");
const QString configKey = QStringLiteral("config");
const QString pathKey = QStringLiteral("path");
const QString hashKey = QStringLiteral("hash");
const QString platformsKey = QStringLiteral("platforms");

[[noreturn]] void refuse(const QString &message)
{
    throw AgentIntegrationFailure(message);
}

// A missing or non-text version counts as not newer, so such a record does not block the
// operation.
bool isNewerThan(const QJsonValue &version, const QString &other)
{
    return version.isString() && AgentIntegrationVersion::isNewer(version.toString(), other);
}

// An entry that is no object reads as an empty one, whose missing path equals no text; malformed
// entries therefore name nothing.
bool names(const QJsonValue &entry, const QString &path)
{
    return entry.toObject().value(pathKey) == QJsonValue(path);
}

QJsonObject ownership(const QString &path, const QString &hash)
{
    return {{pathKey, path}, {hashKey, hash}};
}

// Passes only when the entry names this file with this fingerprint.
void verifyOwnership(const QJsonObject &entry, const QString &path, const QString &hash)
{
    if (!names(entry, path) || entry.value(hashKey) != QJsonValue(hash))
        refuse(QFileInfo(path).fileName()
               + QStringLiteral(" was changed outside Velmora. Your changes were kept; review the integration in its "
                                "platform before trying again."));
}

// A connection entry the record owns must still be in the recorded file,
// unchanged since it was recorded.
void checkOwnedConfig(const QJsonValue &ownedConfig, const AgentConfig &config)
{
    if (!ownedConfig.isObject())
        return;
    if (!names(ownedConfig, config.path))
        refuse(QStringLiteral("The platform configuration path changed. Remove the old integration from its original "
                              "profile first."));
    // An entry that is gone from the file passes: an install writes it again, and a removal has
    // nothing left to take out.
    if (config.exists)
        verifyOwnership(ownedConfig.toObject(), config.path, config.hash);
}

std::vector<QJsonObject> recordsOf(const QJsonObject &platforms)
{
    std::vector<QJsonObject> records;
    for (const QJsonValue &value : platforms) {
        if (value.isObject())
            records.push_back(value.toObject());
    }
    return records;
}

// A skill file to be written once all checks have passed. `current` holds the bytes seen while
// planning, or nothing for an absent file, and writeIfUnchanged() refuses to replace anything
// else.
struct PendingWrite {
    QString path;
    QByteArray data;
    std::optional<QByteArray> current;
};

} // namespace

AgentIntegrationSetup::AgentIntegrationSetup(const AgentIntegrationInstaller &installer,
                                             const AgentConfigInspector &inspector)
    : m_installer(installer)
    , m_inspector(inspector)
{
}

void AgentIntegrationSetup::install(AgentPlatform platform) const
{
    m_installer.locked([&] { installLocked(platform); });
}

void AgentIntegrationSetup::remove(AgentPlatform platform) const
{
    m_installer.locked([&] { removeLocked(platform); });
}

// Everything up to the first write() works on copies of the receipt and on planned writes. Keep
// new checks above that point, since files already written are not rolled back.
void AgentIntegrationSetup::installLocked(AgentPlatform platform) const
{
    const AgentSkillBundle &bundle = m_installer.bundle();
    const QString key = rawValue(platform);
    const QJsonObject receipt = m_installer.readReceipt();
    QJsonObject platforms = receipt.value(platformsKey).toObject();
    const QJsonObject oldPlatforms = platforms;
    const QJsonObject oldRecord = platforms.value(key).toObject();
    if (isNewerThan(oldRecord.value(versionKey), bundle.version))
        refuse(QStringLiteral("A newer Velmora integration is already installed. Update Velmora Vrell to manage it."));

    const AgentConfig config = m_inspector.inspect(platform);
    const QJsonValue ownedConfig = oldRecord.value(configKey);
    checkOwnedConfig(ownedConfig, config);
    // A connection that differs from the wanted one is left alone even if the record owns it
    // unchanged; install never rewrites an existing entry.
    if (config.exists && !config.matches)
        refuse(displayName(platform)
               + QStringLiteral(" already has a different Velmora connection. It was kept unchanged."));

    QJsonObject record{{versionKey, bundle.version}};
    record.insert(QStringLiteral("installedAt"),
                  oldRecord.contains(QStringLiteral("installedAt"))
                      ? oldRecord.value(QStringLiteral("installedAt"))
                      : QJsonValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODate)));
    // An absent entry is about to be written, so it is claimed with the hash it will have. An
    // entry that already matches but was never owned gets no claim, and a later removal leaves it
    // in place.
    if (!config.exists)
        record.insert(configKey, ownership(config.path, config.desiredHash));
    else if (ownedConfig.isObject())
        // The owned entry stays; the record claims the fingerprint it has.
        record.insert(configKey, ownership(config.path, config.hash));

    // Starting from the old claims keeps skills that the bundle no longer contains on record, so
    // removal can still find them.
    QJsonObject skills = oldRecord.value(skillsKey).toObject();
    const std::vector<QJsonObject> records = recordsOf(platforms);
    std::vector<PendingWrite> writes;
    for (const AgentSkillBundle::Skill &skill : bundle.skills) {
        const QString path = m_installer.skillPath(platform, skill.name);
        const QByteArray data = skill.content.toUtf8();
        m_installer.checkPath(path);
        const std::optional<QByteArray> current = m_installer.read(path);
        const auto listed = [&](const QJsonObject &other) {
            return names(other.value(skillsKey).toObject().value(skill.name), path);
        };
        // Platforms can share a skill path. Writing this bundle's bytes there would downgrade the
        // other platform's skill, so a newer record naming the same path stops the install.
        for (const QJsonObject &other : records) {
            if (listed(other) && isNewerThan(other.value(versionKey), bundle.version))
                refuse(QStringLiteral("A newer Velmora skill bundle is shared by another platform. Update Velmora "
                                      "Vrell before changing it."));
        }
        // True when some record, this platform's included, claims this path with exactly the bytes
        // now on disk. That proves the file was written by an earlier setup even if this platform
        // never listed it.
        const bool shared = current && std::any_of(records.begin(), records.end(), [&](const QJsonObject &other) {
                                const QJsonValue entry = other.value(skillsKey).toObject().value(skill.name);
                                return listed(other)
                                    && entry.toObject().value(hashKey)
                                    == QJsonValue(AgentIntegrationInstaller::hash(*current));
                            });
        const QJsonValue owned = oldRecord.value(skillsKey).toObject().value(skill.name);
        if (owned.isObject()) {
            if (!names(owned, path))
                refuse(QStringLiteral("The skill profile path changed. Manage its original profile before setting "
                                      "it up here."));
            // Bytes equal to the bundle skip the ownership check on purpose. Say the record claims
            // H1 and an earlier run wrote the new bytes H2 but failed before its final receipt:
            // disk and bundle agree on H2, so the repeated install passes and claims H2.
            if (current && *current != data)
                verifyOwnership(owned.toObject(), path, AgentIntegrationInstaller::hash(*current));
        }
        const QJsonObject claimed = ownership(path, AgentIntegrationInstaller::hash(data));
        // Four outcomes follow. An absent file is written and claimed. An identical file is not
        // rewritten, and is claimed only if some record already accounts for it. A differing file
        // is replaced when owned or shared. Any other differing file ends the install.
        if (!current) {
            skills.insert(skill.name, claimed);
            writes.push_back({path, data, current});
        } else if (*current == data) {
            if (owned.isObject() || shared)
                skills.insert(skill.name, claimed);
        } else if (owned.isObject() || shared) {
            skills.insert(skill.name, claimed);
            writes.push_back({path, data, current});
        } else {
            refuse(QStringLiteral("The ") + skill.name
                   + QStringLiteral(" skill has local changes or another owner. It was kept unchanged."));
        }
    }
    record.insert(skillsKey, skills);
    platforms.insert(key, record);

    // Other platforms listing the same shared files now hold what was written.
    for (auto other = platforms.begin(); other != platforms.end(); ++other) {
        QJsonObject otherRecord = other.value().toObject();
        if (other.key() == key || !other.value().isObject() || !otherRecord.value(skillsKey).isObject())
            continue;
        QJsonObject otherSkills = otherRecord.value(skillsKey).toObject();
        bool replaced = false;
        // Matching the name is not enough: the other record's claim is replaced only if its path
        // is the same, as a separate copy in another folder has not been written here.
        for (auto entry = skills.begin(); entry != skills.end(); ++entry) {
            if (otherSkills.value(entry.key()).isObject()
                && otherSkills.value(entry.key()).toObject().value(pathKey)
                    == entry.value().toObject().value(pathKey)) {
                otherSkills.insert(entry.key(), entry.value());
                replaced = true;
            }
        }
        if (!replaced)
            continue;
        otherRecord.insert(skillsKey, otherSkills);
        // The version is only ever raised, and a record without a readable one is left as it is.
        const QJsonValue otherVersion = otherRecord.value(versionKey);
        if (otherVersion.isString() && AgentIntegrationVersion::isNewer(bundle.version, otherVersion.toString()))
            otherRecord.insert(versionKey, bundle.version);
        other.value() = otherRecord;
    }

    QJsonObject finalReceipt = receipt;
    finalReceipt.insert(platformsKey, platforms);
    // Setting up an agent also settles the setup offer.
    finalReceipt.insert(QStringLiteral("offerDismissed"), true);

    // Until every file is written, records that existed keep their old
    // claims and version for files that exist, so a failure part-way never
    // claims bytes that are not on disk.
    QJsonObject provisionalPlatforms = platforms;
    for (auto old = oldPlatforms.begin(); old != oldPlatforms.end(); ++old) {
        if (!old.value().isObject() || !provisionalPlatforms.value(old.key()).isObject())
            continue;
        const QJsonObject previous = old.value().toObject();
        QJsonObject provisional = provisionalPlatforms.value(old.key()).toObject();
        if (previous.contains(versionKey))
            provisional.insert(versionKey, previous.value(versionKey));
        else
            provisional.remove(versionKey);
        QJsonObject provisionalSkills = provisional.value(skillsKey).toObject();
        const QJsonObject previousSkills = previous.value(skillsKey).toObject();
        // The old claim returns only if the path is unchanged and the file is there. With old hash
        // H1 and new hash H2, the provisional receipt says H1 while the disk still holds H1. If
        // the file is absent, H2 stays, because the coming write creates it with those bytes.
        for (auto entry = previousSkills.begin(); entry != previousSkills.end(); ++entry) {
            const QJsonValue newer = provisionalSkills.value(entry.key());
            const QJsonValue path = entry.value().toObject().value(pathKey);
            if (newer.isObject() && newer.toObject().value(pathKey) == path && path.isString()
                && m_installer.read(path.toString()))
                provisionalSkills.insert(entry.key(), entry.value());
        }
        // A record that had no skills key does not gain an empty one.
        if (provisional.contains(skillsKey))
            provisional.insert(skillsKey, provisionalSkills);
        provisionalPlatforms.insert(old.key(), provisional);
    }
    QJsonObject provisionalReceipt = finalReceipt;
    provisionalReceipt.insert(platformsKey, provisionalPlatforms);

    // This write comes before the agent's files so that files created next are already on record
    // if a later step fails. The final receipt, with the new hashes and versions, follows once all
    // of them are in place.
    m_installer.write(JsonWriter::write(provisionalReceipt), m_installer.receiptPath());
    if (!config.exists)
        m_installer.writeIfUnchanged(config.installedData, config.path, config.sourceData);
    for (const PendingWrite &write : writes)
        m_installer.writeIfUnchanged(write.data, write.path, write.current);
    m_installer.write(JsonWriter::write(finalReceipt), m_installer.receiptPath());
}

// The platform's record is dropped last. If a step fails, the record remains and a second run can
// continue: a connection or skill that is already gone is passed over.
void AgentIntegrationSetup::removeLocked(AgentPlatform platform) const
{
    const QString key = rawValue(platform);
    QJsonObject receipt = m_installer.readReceipt();
    QJsonObject platforms = receipt.value(platformsKey).toObject();
    if (!platforms.value(key).isObject())
        return;
    const QJsonObject record = platforms.value(key).toObject();
    if (isNewerThan(record.value(versionKey), m_installer.bundle().version))
        refuse(QStringLiteral("A newer Velmora integration is installed. Update Velmora Vrell before removing it."));

    const AgentConfig config = m_inspector.inspect(platform);
    const QJsonValue ownedConfig = record.value(configKey);
    checkOwnedConfig(ownedConfig, config);

    std::vector<std::pair<QString, QByteArray>> removals;
    const QJsonObject skills = record.value(skillsKey).toObject();
    // The loop follows the recorded skills, not the bundle's, so skills from an earlier bundle are
    // removed as well.
    for (auto entry = skills.begin(); entry != skills.end(); ++entry) {
        if (!entry.value().isObject())
            continue;
        const QString path = m_installer.skillPath(platform, entry.key());
        if (!names(entry.value(), path))
            refuse(QStringLiteral("The skill profile path changed. Remove the integration from its original profile "
                                  "first."));
        m_installer.checkPath(path);
        const std::optional<QByteArray> bytes = m_installer.read(path);
        if (!bytes)
            continue;
        // Changed bytes stop the whole removal, even for a file that would have stayed because
        // another platform uses it.
        verifyOwnership(entry.value().toObject(), path, AgentIntegrationInstaller::hash(*bytes));
        // A file stays as long as another platform's record names its path, whatever hash that
        // record claims. The last platform to be removed takes the file with it.
        bool usedElsewhere = false;
        for (auto other = platforms.begin(); other != platforms.end(); ++other) {
            if (other.key() == key)
                continue;
            for (const QJsonValue &otherEntry : other.value().toObject().value(skillsKey).toObject())
                usedElsewhere = usedElsewhere || names(otherEntry, path);
        }
        if (!usedElsewhere)
            removals.emplace_back(path, *bytes);
    }

    // Without a claim in the record the connection was there before, so it is kept.
    if (ownedConfig.isObject() && config.exists)
        m_installer.writeIfUnchanged(config.removedData, config.path, config.sourceData);
    // The files are read a second time because time has passed since planning. A file that has
    // vanished also differs from the verified bytes and ends the removal here, with the record
    // still in place.
    for (const auto &[path, verified] : removals) {
        m_installer.checkPath(path);
        if (m_installer.read(path) != verified)
            refuse(QStringLiteral("A skill changed during removal. Try again after reviewing it."));
        PrivateFiles::remove(path);
    }
    platforms.remove(key);
    // Other keys of the receipt, such as the dismissed offer, survive the removal.
    receipt.insert(platformsKey, platforms);
    m_installer.write(JsonWriter::write(receipt), m_installer.receiptPath());
}

} // namespace vrell
