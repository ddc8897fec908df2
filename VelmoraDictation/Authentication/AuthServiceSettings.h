#pragma once

#include <QStringList>
#include <QUrl>

namespace vrell {

// Where the account service lives; fixed at build time, replaced by
// loopback origins in tests.
struct AuthServiceSettings {
    QUrl apiOrigin;
    QUrl webOrigin;
    QStringList signInHosts;

    static AuthServiceSettings fromBuild();

    bool operator==(const AuthServiceSettings &) const = default;
};

} // namespace vrell
