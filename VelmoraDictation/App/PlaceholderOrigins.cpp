/*
 * Finds the service origins of a build that still lie under the reserved example name and words a
 * warning about them. ofThisBuild() gathers the compiled-in values, placeholders() filters a list
 * down to setting names, and warning() turns those names into text. The last two work on the list
 * they are given, not on the build.
 */
#include "PlaceholderOrigins.h"

#include "BuildSettings.h"

#include <QUrl>

namespace vrell {
namespace {

// A bare host such as "login.example" parses as a path with no host, so the value itself is used.
QString hostOf(const QString &value)
{
    const QUrl url(value);
    return url.host().isEmpty() ? value : url.host();
}

bool isReservedExampleHost(const QString &host)
{
    const QString name = host.toLower();
    // The dot in the suffix matters: "api.example" matches, but "myexample" and "example.com" do
    // not.
    return name == QLatin1String("example") || name.endsWith(QLatin1String(".example"));
}

} // namespace

QList<PlaceholderOrigins::Setting> PlaceholderOrigins::ofThisBuild()
{
    QList<Setting> settings{
        {QStringLiteral("VRELL_API_ORIGIN"), QString::fromUtf8(BuildSettings::apiOrigin)},
        {QStringLiteral("VRELL_WEB_ORIGIN"), QString::fromUtf8(BuildSettings::webOrigin)},
        {QStringLiteral("VRELL_PRODUCT_SITE_ORIGIN"), QString::fromUtf8(BuildSettings::productSiteOrigin)},
        {QStringLiteral("VRELL_AGENT_MCP_URL"), QString::fromUtf8(BuildSettings::agentMcpUrl)},
    };
    // The hosts share one setting name, which is why placeholders() drops repeats.
    for (const char *host : BuildSettings::signInHosts)
        settings.append({QStringLiteral("VRELL_SIGN_IN_HOSTS"), QString::fromUtf8(host)});
    return settings;
}

QStringList PlaceholderOrigins::placeholders(const QList<Setting> &settings)
{
    QStringList names;
    for (const Setting &setting : settings) {
        if (isReservedExampleHost(hostOf(setting.value)) && !names.contains(setting.name))
            names.append(setting.name);
    }
    return names;
}

QString PlaceholderOrigins::warning(const QList<Setting> &settings)
{
    const QStringList names = placeholders(settings);
    if (names.isEmpty())
        return {};
    return QStringLiteral("velmora-vrell: this build uses placeholder service origins under .example, so sign-in, "
                          "model downloads and update checks cannot work; set %1 when configuring the build (see "
                          "\"Build settings\" in the README).")
        .arg(names.join(QStringLiteral(", ")));
}

} // namespace vrell
