/*
 * Builds a private set of XDG folders holding one desktop entry and its MIME cache, then asks the
 * platform's URL scheme handlers whether quorinDesk is installed. The environment is redirected
 * and both files are written and closed before the handlers are made, so the lookup finds them
 * complete.
 */
#include "Integrations/QuorinDeskInstaller.h"
#include "Platform/PlatformServices.h"
#include "Platform/UrlSchemeHandlers.h"
#include "ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vrell {
namespace {

// quorinDesk counts as installed once a desktop entry of the user's data
// folder opens its settings links.
TEST(QuorinUrlSchemeHandlersTest, AnEntryForTheSchemeMeansInstalled)
{
    QTemporaryDir home;
    testing::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    // The system folders are never created, so entries installed on the machine running the test
    // cannot affect the answer.
    environment.set("XDG_DATA_DIRS", QFile::encodeName(home.filePath(QStringLiteral("system"))));
    environment.set("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    environment.set("XDG_CONFIG_DIRS", QFile::encodeName(home.filePath(QStringLiteral("system-config"))));
    // Opening a QFile for writing does not create missing folders.
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("data/applications"))));
    QFile entry(home.filePath(QStringLiteral("data/applications/quorin-desk.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=quorinDesk\nExec=/bin/true %u\n"
                "MimeType=x-scheme-handler/quorin-desk;\n");
    entry.close();
    // What an installation's update-desktop-database run leaves beside it.
    QFile cache(home.filePath(QStringLiteral("data/applications/mimeinfo.cache")));
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    // The value must be the file name of the entry written above, since the cache maps a scheme to
    // desktop files by name.
    cache.write("[MIME Cache]\nx-scheme-handler/quorin-desk=quorin-desk.desktop;\n");
    cache.close();

    const auto handlers = PlatformServices::makeUrlSchemeHandlers();
    EXPECT_TRUE(QuorinDeskInstallation::isInstalled(*handlers));
    // A scheme that neither file names has no handler, which shows the yes above comes from the
    // entry.
    EXPECT_FALSE(handlers->hasHandler(QStringLiteral("quorin-desk-absent")));
}

} // namespace
} // namespace vrell
