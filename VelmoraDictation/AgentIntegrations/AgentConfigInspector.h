#pragma once

#include "AgentConfig.h"
#include "AgentPlatform.h"

#include <QJsonValue>
#include <QString>
#include <optional>

namespace vrell {

class AgentIntegrationInstaller;

// Reads one agent's configuration file and tells what it holds of the
// maker's connection entry; it only reads. Every refusal is an
// AgentIntegrationFailure that names the file as kept unchanged.
class AgentConfigInspector {
public:
    AgentConfigInspector(const AgentIntegrationInstaller &installer, QString endpoint);

    AgentConfig inspect(AgentPlatform platform) const;

    // Whether a value is a connection entry of the maker's for the platform:
    // the hosted form or the command form. An undefined value is none.
    bool isKnownEntry(const QJsonValue &value, AgentPlatform platform) const;
    bool isKnownHostedUrl(const QString &text) const;
    // Whether Codex text holds any connection of the maker's.
    bool containsCodexEntry(const QString &text) const;
    // The text of a hand-written "[mcp_servers.velmora]" table the installer
    // accepts as an equivalent connection, or nothing.
    std::optional<QString> simpleCodexEntry(const QString &text) const;

    // The entry this version writes for the platform: compact JSON for
    // Claude Code and Cursor, the managed block for Codex.
    QByteArray desiredEntry(AgentPlatform platform) const;

private:
    AgentConfig inspectJson(AgentPlatform platform, AgentConfig config) const;
    AgentConfig inspectCodex(AgentConfig config) const;

    const AgentIntegrationInstaller &m_installer;
    QString m_endpoint;
    QString m_host;
};

} // namespace vrell
