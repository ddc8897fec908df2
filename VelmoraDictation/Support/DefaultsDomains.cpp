#include "DefaultsDomains.h"

#include "AppPaths.h"
#include "BuildSettings.h"
#include "JsonSettingsFormat.h"
#include "PrivateFiles.h"

namespace vrell::DefaultsDomains {
namespace {

constexpr qint64 largestSettingsFile = 16 * 1024 * 1024;

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

QString deviceSuiteName()
{
    return QString::fromLatin1(BuildSettings::applicationIdentifier);
}

std::unique_ptr<QSettings> openSuite(const QString &name)
{
    if (!isPlainFileName(name))
        throw FileError(name, QStringLiteral("is not a valid defaults suite name"), EINVAL);
    const QString directory = AppPaths::configDir();
    AppPaths::ensurePrivateDirectory(directory);
    const QString path = directory + QLatin1Char('/') + name + QStringLiteral(".json");
    // QSettings keeps the mode of an existing file when it replaces it, so
    // the file is made here first, private.
    const auto bytes = PrivateFiles::read(path, largestSettingsFile);
    if (!bytes) {
        PrivateFiles::writeAtomically(path, JsonSettingsFormat::encode({}));
    } else if (!JsonSettingsFormat::decode(*bytes)) {
        PrivateFiles::preserveAsBackup(path, *bytes);
        PrivateFiles::writeAtomically(path, JsonSettingsFormat::encode({}));
    }
    auto settings = std::make_unique<QSettings>(path, JsonSettingsFormat::format());
    settings->setFallbacksEnabled(false);
    return settings;
}

std::unique_ptr<QSettings> openShared()
{
    const QString suite = qEnvironmentVariable("VELMORA_DICTATION_DEFAULTS_SUITE");
    if (!suite.isEmpty()) {
        try {
            return openSuite(suite);
        } catch (const FileError &) {
        }
    }
    return openSuite(deviceSuiteName());
}

} // namespace vrell::DefaultsDomains
