#pragma once

#include "AgentIntegrationStatus.h"
#include "AgentPlatform.h"
#include "AgentSkillBundle.h"

#include "UserFacingError.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace vrell {

// A refusal of the installer; its message is shown to the user as it is.
class AgentIntegrationFailure : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// Writes the maker's connection and skills into the coding agents' own
// files. It keeps no state: the receipt shared by the maker's applications
// and the agents' files are read afresh by every operation.
class AgentIntegrationInstaller {
public:
    using Environment = QHash<QString, QString>;

    // Refuses relative XDG_CONFIG_HOME or CODEX_HOME values and an invalid
    // bundle; a bundle that is not JSON of the right shape throws
    // JsonDecodeError.
    AgentIntegrationInstaller(const QString &home, Environment environment, const QByteArray &bundleData);

    const QString &home() const { return m_home; }
    const AgentSkillBundle &bundle() const { return m_bundle; }

    QString receiptPath() const;
    QString lockPath() const;
    // Throws AgentIntegrationFailure for a Claude Code profile elsewhere.
    QString configPath(AgentPlatform platform) const;
    QString skillPath(AgentPlatform platform, const QString &skillName) const;

    // The hosted MCP endpoint the agents' entries point at.
    const QString &endpoint() const { return m_endpoint; }

    // One status per platform, in platform order; never throws and takes
    // no lock.
    std::vector<AgentIntegrationStatus> statuses() const;
    // Adds or updates the maker's connection and skills for one agent.
    void install(AgentPlatform platform) const;
    // Takes out what the receipt proves was written for one agent.
    void remove(AgentPlatform platform) const;

    // Records that the setup offer was dismissed, keeping every other key.
    void dismissOffer() const;
    // True once the offer was dismissed or any agent counts as configured.
    // Never throws and takes no lock.
    bool isOfferDismissed() const;

    // The receipt, validated; a missing one is schema 1 without platforms.
    QJsonObject readReceipt() const;
    static std::optional<QJsonObject> platformRecord(const QJsonObject &receipt, AgentPlatform platform);

    // Refuses the path when it or any folder above it is a symbolic link.
    void checkPath(const QString &path) const;
    // The file's bytes, or nothing when it does not exist; only regular
    // files are read, so a pipe or device at the path never blocks.
    std::optional<QByteArray> read(const QString &path) const;
    // Replaces the file through a 0600 temporary file in the same folder;
    // missing folders are created 0700.
    void write(const QByteArray &bytes, const QString &path) const;
    // Replaces the file like write() only while it still holds `previous`
    // (nothing: it does not exist). The bytes are compared before anything
    // is written and again, with the new file already synced, right before
    // the rename, which happens only over the very file that was read.
    void writeIfUnchanged(const QByteArray &bytes, const QString &path,
                          const std::optional<QByteArray> &previous) const;
    static QJsonObject jsonObject(const QByteArray &bytes, const QString &label);
    // Runs `body` while holding the lock folder shared by the maker's
    // applications; the folder is removed however the body ends.
    void locked(const std::function<void()> &body) const;

    static QString hash(const QByteArray &bytes);

private:
    QString environmentValue(const char *name) const;
    void makeFolders(const QString &path) const;

    QString m_home;
    Environment m_environment;
    QString m_endpoint;
    AgentSkillBundle m_bundle;
};

} // namespace vrell
