#pragma once

#include "LoopbackHttpServer.h"
#include "ScopedEnvironment.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <map>

namespace vrell::testing {

// A model hub on the loopback server: serves repository listings and files
// the way the hub client asks for them, and counts file downloads. Call
// useAsEndpoint() after the model gateway was configured, since that sets
// "HF_ENDPOINT" once per process; the hub puts the environment back when it
// goes.
class LoopbackModelHub {
public:
    // Adds `path` of `repository` with `bytes`, announced with its SHA-256
    // in the repository's listing beside the paths added before.
    void serve(const QString &repository, const QString &path, const QByteArray &bytes);
    // Lists `path` as `listed` would be, but sends `sent`: a file damaged on
    // the way.
    void serveDamaged(const QString &repository, const QString &path, const QByteArray &listed, const QByteArray &sent);
    void useAsEndpoint();
    int downloadsOf(const QString &repository, const QString &path) const;

    LoopbackHttpServer &server() { return m_server; }

private:
    LoopbackHttpServer m_server;
    std::map<QString, QJsonArray> m_listings;
    ScopedEnvironment m_environment;
};

} // namespace vrell::testing
