/*
 * Works out the state and configuration folders from the environment and hands the file work to
 * PrivateFiles together with a root folder. Creating, opening and writing each take that root from
 * ownRootFor(), so a folder is opened from the same root it was made under.
 */
#include "AppPaths.h"

#include "PrivateFiles.h"

#include <QDir>
#include <QFileInfo>

namespace vrell::AppPaths {
namespace {

const QString applicationFolder = QStringLiteral("Velmora Dictation");

QString xdgBase(const char *variable, const QString &fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    // The XDG rules ignore relative values.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    return QDir::homePath() + QLatin1Char('/') + fallbackUnderHome;
}

} // namespace

QString stateDir()
{
    const QString overridden = qEnvironmentVariable("VELMORA_DICTATION_STATE_DIR");
    if (!overridden.isEmpty())
        return QDir::cleanPath(QFileInfo(overridden).absoluteFilePath());
    return xdgBase("XDG_DATA_HOME", QStringLiteral(".local/share")) + QLatin1Char('/') + applicationFolder;
}

QString configDir()
{
    return xdgBase("XDG_CONFIG_HOME", QStringLiteral(".config")) + QLatin1Char('/') + applicationFolder;
}

QString prepareStateDir()
{
    const QString directory = stateDir();
    PrivateFiles::ensureDirectory(directory, directory);
    return directory;
}

QString ownRootFor(const QString &path)
{
    const QString state = stateDir();
    // Cleaning folds dot segments before the comparison: /s/App/../x is compared as /s/x and so
    // does not count as inside /s/App.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The added slash keeps siblings out: with the state directory /s/App, /s/App/x is inside but
    // /s/App2 is not.
    const bool inState = absolute == state || absolute.startsWith(state + QLatin1Char('/'));
    return inState ? state : configDir();
}

void ensurePrivateDirectory(const QString &path)
{
    PrivateFiles::ensureDirectory(QDir::cleanPath(QFileInfo(path).absoluteFilePath()), ownRootFor(path));
}

int openPrivateFolder(const QString &folder)
{
    return PrivateFiles::openFolder(folder, ownRootFor(folder));
}

void writePrivateFile(const QString &path, const QByteArray &bytes)
{
    const QString folder = QFileInfo(path).path();
    // The folder has to exist before the write, which opens it from its root down.
    ensurePrivateDirectory(folder);
    PrivateFiles::writeAtomically(path, bytes, ownRootFor(folder));
}

} // namespace vrell::AppPaths
