/*
 * Joins the build's API origin with the proxy path and publishes it once through the process
 * environment, replacing any earlier value.
 */
#include "ModelGateway.h"

#include "BuildSettings.h"

#include <QtGlobal>
#include <mutex>

namespace vrell::ModelGateway {

QString endpoint()
{
    return QString::fromUtf8(BuildSettings::apiOrigin) + QStringLiteral("/api/local-models/hub");
}

void configure()
{
    static std::once_flag configured;
    std::call_once(configured, [] { qputenv("HF_ENDPOINT", endpoint().toUtf8()); });
}

} // namespace vrell::ModelGateway
