/*
 * Converts the build's UTF-8 constants into the origins and the list of sign-in hosts that the
 * authentication code uses.
 */
#include "AuthServiceSettings.h"

#include "BuildSettings.h"

namespace vrell {

AuthServiceSettings AuthServiceSettings::fromBuild()
{
    AuthServiceSettings settings{
        QUrl(QString::fromUtf8(BuildSettings::apiOrigin)), QUrl(QString::fromUtf8(BuildSettings::webOrigin)), {}};
    for (const char *host : BuildSettings::signInHosts)
        settings.signInHosts.append(QString::fromUtf8(host));
    return settings;
}

} // namespace vrell
