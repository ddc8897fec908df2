/*
 * Judges each agent's setup by comparing three sources: the receipt, the agent's connection entry
 * and the skill files on disk. For each platform judge() first gathers facts about all bundled
 * skills, then walks an ordered chain of cases in which the first match sets the state and texts.
 * It changes no files, and errors met on the way become a status asking for review, so one
 * unreadable agent does not hide the others.
 */
#include "AgentIntegrationStatusReader.h"

#include "AgentConfigInspector.h"
#include "AgentIntegrationInstaller.h"
#include "AgentIntegrationVersion.h"

#include <QJsonObject>

namespace vrell {
namespace {

std::optional<QString> textValue(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// A missing or malformed level yields an empty object, which callers test with isEmpty() or which
// simply claims nothing.
QJsonObject skillEntry(const QJsonObject &record, const QString &name)
{
    return record.value(QStringLiteral("skills")).toObject().value(name).toObject();
}

bool names(const QJsonObject &entry, const QString &path)
{
    return entry.value(QStringLiteral("path")) == QJsonValue(path);
}

bool claims(const QJsonObject &entry, const QString &path, const QString &hash)
{
    return names(entry, path) && entry.value(QStringLiteral("hash")) == QJsonValue(hash);
}

} // namespace

AgentIntegrationStatusReader::AgentIntegrationStatusReader(const AgentIntegrationInstaller &installer,
                                                           const AgentConfigInspector &inspector)
    : m_installer(installer)
    , m_inspector(inspector)
{
}

std::vector<AgentIntegrationStatus> AgentIntegrationStatusReader::statuses() const
{
    std::vector<AgentIntegrationStatus> result;
    for (AgentPlatform platform : allAgentPlatforms)
        result.push_back(judge(platform));
    return result;
}

// The facts cover the whole bundle before any state is chosen, because one changed or missing
// skill can alter the verdict for the platform.
AgentIntegrationStatus AgentIntegrationStatusReader::judge(AgentPlatform platform) const
{
    const AgentSkillBundle &bundle = m_installer.bundle();
    const QString name = displayName(platform);
    AgentIntegrationStatus status;
    status.platform = platform;
    status.availableVersion = bundle.version;
    // Declared outside the try so that the catch can still report ownership and version when
    // inspection or a skill check fails after the receipt was read.
    std::optional<QJsonObject> record;
    try {
        const QJsonObject receipt = m_installer.readReceipt();
        record = AgentIntegrationInstaller::platformRecord(receipt, platform);
        const AgentConfig config = m_inspector.inspect(platform);

        const std::optional<QString> recordVersion = record ? textValue(*record, QStringLiteral("version"))
                                                            : std::nullopt;
        const bool recordIsNewer = recordVersion && AgentIntegrationVersion::isNewer(*recordVersion, bundle.version);
        const QJsonValue storedValue = record ? record->value(QStringLiteral("config")) : QJsonValue();
        const std::optional<QJsonObject> storedConfig = storedValue.isObject() ? std::optional(storedValue.toObject())
                                                                               : std::nullopt;
        std::vector<QJsonObject> records;
        for (const QJsonValue &value : receipt.value(QStringLiteral("platforms")).toObject()) {
            if (value.isObject())
                records.push_back(value.toObject());
        }

        // `missing` means a skill file is absent, `differs` that a present one is unlike the
        // bundle, and `foreign` that it is unlike the bundle and no record accounts for its bytes.
        bool missing = false;
        bool differs = false;
        bool foreign = false;
        std::optional<QString> newerHolder;
        for (const AgentSkillBundle::Skill &skill : bundle.skills) {
            const QString path = m_installer.skillPath(platform, skill.name);
            m_installer.checkPath(path);
            const std::optional<QByteArray> bytes = m_installer.read(path);
            const QJsonValue ownValue = record ? record->value(QStringLiteral("skills")).toObject().value(skill.name)
                                               : QJsonValue();
            const QJsonObject own = ownValue.toObject();
            // Thrown to leave the loop; the catch below turns the message into the review text.
            if (ownValue.isObject() && (own.isEmpty() || !names(own, path)))
                throw AgentIntegrationFailure(
                    QStringLiteral("The skill profile changed. Manage the original setup from its platform first."));
            // Keeps the highest version above the bundle's among records sharing this path. With
            // bundle 1.2 and records at 1.3 and 1.4 the result is 1.4, in whichever order they
            // come.
            for (const QJsonObject &other : records) {
                const QJsonObject entry = skillEntry(other, skill.name);
                const std::optional<QString> version = textValue(other, QStringLiteral("version"));
                if (!entry.isEmpty() && names(entry, path) && version
                    && AgentIntegrationVersion::isNewer(*version, bundle.version)
                    && (!newerHolder || AgentIntegrationVersion::isNewer(*version, *newerHolder)))
                    newerHolder = version;
            }
            if (!bytes) {
                missing = true;
                continue;
            }
            const bool same = *bytes == skill.content.toUtf8();
            const QString hash = AgentIntegrationInstaller::hash(*bytes);
            const bool ownedAnywhere = std::any_of(records.begin(), records.end(), [&](const QJsonObject &other) {
                return claims(skillEntry(other, skill.name), path, hash);
            });
            differs = differs || !same;
            // An outdated file is not foreign while a record claims its exact hash. If a record
            // claims H1 and the disk holds H1, the file merely differs; once edited to H3 it is
            // foreign.
            foreign = foreign || (!same && !claims(own, path, hash) && !ownedAnywhere);
        }

        // Needs both an entry and a claim: an entry that was never recorded cannot have changed,
        // and one that is gone is handled as a repair.
        const bool connectionChanged = config.exists && storedConfig
            && storedConfig->value(QStringLiteral("hash")) != QJsonValue(config.hash);
        const bool pathMatches = !storedConfig || names(*storedConfig, config.path);
        // Skills that differ from the bundle count as configured only when a newer version
        // explains them. Otherwise they are out of date and the setup is not complete.
        status.configured = config.matches && !missing && !foreign && pathMatches && !connectionChanged
            && (!differs || recordIsNewer || newerHolder);
        status.managed = record.has_value();
        status.installedVersion = recordVersion;

        using State = AgentIntegrationState;
        const auto decide = [&](State state, const QString &detail, std::optional<QString> review = std::nullopt) {
            status.state = state;
            status.detail = detail;
            status.reviewDetail = std::move(review);
        };
        // The order of the cases matters. Problems that need the user's decision come first, then
        // newer setups that this version must not touch, and only then the states that an install
        // can resolve.
        if (storedConfig && !pathMatches) {
            decide(State::reviewSetup, QStringLiteral("Your setup uses another profile."),
                   QStringLiteral("Manage the original connection in ") + name
                       + QStringLiteral(" before changing profiles."));
        } else if ((config.exists && !config.matches) || foreign || connectionChanged) {
            decide(State::reviewSetup, QStringLiteral("Your existing setup needs a review."),
                   QStringLiteral("Velmora found customized connection settings or skills. Review them in ") + name
                       + QStringLiteral("; your files have been kept."));
            // Without a record of its own, the platform shows the version of the newer setup that
            // shares its skill files.
            if (!record)
                status.installedVersion = newerHolder;
        } else if (recordIsNewer || newerHolder) {
            decide(State::newerInstalled,
                   status.configured ? QStringLiteral("Update Velmora Vrell to manage this setup.")
                                     : QStringLiteral("Setup is incomplete. Update Velmora Vrell to finish it."));
            if (!record)
                status.installedVersion = newerHolder;
        } else if (!config.exists && !record) {
            // Skill files alone do not count as a setup: even if all of them match the bundle,
            // this case applies while there is neither connection nor record.
            decide(State::notSetUp, QStringLiteral("Add Velmora tools and skills to this agent."));
        } else if (config.matches && missing) {
            decide(State::finishSetup, QStringLiteral("Connection found. Add the missing Velmora skills."));
        } else if (config.exists && !missing && recordVersion
                   && AgentIntegrationVersion::isNewer(bundle.version, *recordVersion)) {
            // Compares versions, not contents, so an older record leads here even when the skill
            // files already equal the bundle's.
            decide(State::updateAvailable, QStringLiteral("A newer set of Velmora skills is available."));
        } else if (config.exists && !missing && !differs) {
            // Without a record the same files count as set up by other means, and `managed` stays
            // false.
            decide(record ? State::upToDate : State::alreadySetUp,
                   QStringLiteral("Velmora tools and skills are already in place."));
        } else if (config.exists && !missing) {
            // Here the files differ although the recorded version is not older, or is absent, and
            // a record accounts for their bytes.
            decide(State::repairNeeded, QStringLiteral("Restore the current Velmora skills."));
        } else {
            // What remains is a record whose connection entry is gone, with or without its skills.
            decide(State::repairNeeded, QStringLiteral("Restore missing Velmora setup files."));
        }
        return status;
    } catch (const std::exception &error) {
        // If the receipt itself could not be read, `record` is still empty and the platform is
        // reported as unmanaged.
        status.state = AgentIntegrationState::reviewSetup;
        status.detail = QStringLiteral("Review the setup in ") + name + QLatin1Char('.');
        status.reviewDetail = QString::fromUtf8(error.what());
        status.configured = false;
        status.managed = record.has_value();
        status.installedVersion = record ? textValue(*record, QStringLiteral("version")) : std::nullopt;
        return status;
    }
}

} // namespace vrell
