/*
 * Checks the switch for starting at login at two levels. LoginItem passes a change to a registry
 * and answers whether it was accepted, which a fake registry shows without touching files. The
 * other tests use XdgAutostartRegistry, which keeps the setting as a desktop entry in the
 * autostart folder of the temporary configuration directory. Its state is read back from that
 * file, so an entry for another program, a disabled entry or a refused folder all count as not
 * registered.
 */
#include "Support/LoginItem.h"
#include "BuildSettings.h"
#include "FakeLoginItemRegistry.h"
#include "FileModes.h"
#include "Platform/Linux/XdgAutostartRegistry.h"
#include "PrivateFiles.h"
#include "StateDirectoryTest.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace vrell;

namespace {

class LoginItemTest : public vrell::testing::StateDirectoryTest {
protected:
    QString autostartDirectory() const { return configDirectory() + QStringLiteral("/autostart"); }
};

} // namespace

// The state must follow what the registry accepted, not what was asked for. Two changes are
// accepted and the third is refused, so the count stays at 2.
TEST_F(LoginItemTest, ReportsWhetherTheRegistryAcceptedTheChange)
{
    vrell::testing::FakeLoginItemRegistry registry;
    LoginItem item(registry);
    EXPECT_TRUE(item.setEnabled(true));
    EXPECT_TRUE(item.isEnabled());
    EXPECT_TRUE(item.setEnabled(false));
    EXPECT_FALSE(item.isEnabled());

    registry.refuses = true;
    EXPECT_FALSE(item.setEnabled(true));
    EXPECT_FALSE(item.isEnabled());
    EXPECT_EQ(registry.changes, 2);
}

// Follows one entry from no file through enabling to removal, with the path, the content and the
// mode checked on the way.
TEST_F(LoginItemTest, WritesAnAutostartEntryInTheConfigurationHome)
{
    const QString executable = QStringLiteral("/opt/velmora/velmora-vrell");
    XdgAutostartRegistry registry(executable);
    EXPECT_EQ(XdgAutostartRegistry::defaultDirectory(), autostartDirectory());
    EXPECT_FALSE(registry.isRegistered());

    LoginItem item(registry);
    ASSERT_TRUE(item.setEnabled(true));
    const QString entryPath = autostartDirectory() + QStringLiteral("/com.velmora.dictation.desktop");
    EXPECT_EQ(registry.entryPath(), entryPath);
    const auto entry = PrivateFiles::read(entryPath);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(
        entry->startsWith("[Desktop Entry]\nType=Application\nName=Velmora Vrell\nExec=/opt/velmora/velmora-vrell\n"));
    // The same identity as the installed launcher entry.
    EXPECT_TRUE(entry->contains(QByteArray("\nIcon=") + BuildSettings::applicationIdentifier + '\n'));
    EXPECT_TRUE(entry->contains(QByteArray("\nStartupWMClass=") + BuildSettings::executableName + '\n'));
    EXPECT_EQ(vrell::testing::fileMode(entryPath), 0600);
    EXPECT_TRUE(item.isEnabled());
    // The entry counts only for the program it names, so a copy of the application at another path
    // doesn't take it for its own.
    EXPECT_FALSE(XdgAutostartRegistry(QStringLiteral("/elsewhere/velmora-vrell")).isRegistered());

    ASSERT_TRUE(item.setEnabled(false));
    EXPECT_FALSE(QFile::exists(entryPath));
    EXPECT_FALSE(item.isEnabled());
    // Disabling with no entry left succeeds, since the wanted state is already reached.
    EXPECT_TRUE(item.setEnabled(false));
}

// Two layers of escaping meet in Exec. Inside quotes a backslash goes before a quote, dollar,
// backtick or backslash, and the string rules of desktop entries then double each backslash. So $
// becomes \\$ and a single backslash becomes four. A newline is escaped by the second layer only,
// as \n, and a percent sign is doubled so that it isn't read as a field code.
TEST_F(LoginItemTest, QuotesAndEscapesTheExecutablePathAndReadsItBack)
{
    const struct {
        const char *path;
        const char *exec;
    } cases[] = {
        {"/usr/bin/velmora-vrell", "/usr/bin/velmora-vrell"},
        {"/home/a b/Velmora Vrell/velmora-vrell", "\"/home/a b/Velmora Vrell/velmora-vrell\""},
        {"/home/a/100%/velmora-vrell", "\"/home/a/100%%/velmora-vrell\""},
        {"/home/a/%f b/velmora-vrell", "\"/home/a/%%f b/velmora-vrell\""},
        {"/home/a/\"q\" $HOME `x`/v", "\"/home/a/\\\\\"q\\\\\" \\\\$HOME \\\\`x\\\\`/v\""},
        {"/home/a/back\\slash/v", "\"/home/a/back\\\\\\\\slash/v\""},
        {"/home/a/new\nline/v", "\"/home/a/new\\nline/v\""},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.path);
        const QString path = QString::fromUtf8(testCase.path);
        EXPECT_EQ(XdgAutostartRegistry::execValue(path), QString::fromUtf8(testCase.exec));
        // The path has to come back unchanged, because isRegistered compares the program in the
        // file with its own: a lossy escape would make an enabled item look disabled.
        EXPECT_EQ(XdgAutostartRegistry::programFromExec(XdgAutostartRegistry::execValue(path)), path);

        XdgAutostartRegistry registry(path);
        ASSERT_NO_THROW(registry.registerApplication());
        EXPECT_TRUE(registry.isRegistered());
    }
    // A command with an argument, or with a quote left open, gives no program at all instead of a
    // partial path.
    EXPECT_EQ(XdgAutostartRegistry::programFromExec(QStringLiteral("/usr/bin/velmora-vrell %u")), std::nullopt);
    EXPECT_EQ(XdgAutostartRegistry::programFromExec(QStringLiteral("\"/unterminated")), std::nullopt);
}

TEST_F(LoginItemTest, TreatsAHiddenOrDisabledEntryAsNotRegistered)
{
    const QString executable = QStringLiteral("/opt/velmora/velmora-vrell");
    XdgAutostartRegistry registry(executable);
    registry.registerApplication();
    for (const QByteArray &line : {QByteArray("Hidden=true\n"), QByteArray("X-GNOME-Autostart-enabled=false\n")}) {
        SCOPED_TRACE(line.constData());
        // The Exec line matches the registry's program, so only the appended line can make the
        // answer false.
        PrivateFiles::writeAtomically(registry.entryPath(),
                                      "[Desktop Entry]\nType=Application\nExec=/opt/velmora/velmora-vrell\n" + line);
        EXPECT_FALSE(registry.isRegistered());
    }
}

// Both directions are refused through a link. Disabling would succeed if the folder were merely
// empty, so the false answer comes from the link itself.
TEST_F(LoginItemTest, RefusesASymlinkedAutostartFolder)
{
    const QString target = temporaryPath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(QDir().mkpath(configDirectory()));
    ASSERT_TRUE(QFile::link(target, autostartDirectory()));

    XdgAutostartRegistry registry(QStringLiteral("/opt/velmora/velmora-vrell"));
    LoginItem item(registry);
    EXPECT_FALSE(item.setEnabled(true));
    EXPECT_FALSE(item.setEnabled(false));
    EXPECT_FALSE(item.isEnabled());
    EXPECT_TRUE(QDir(target).isEmpty());
}

// The refusal comes back as false, not as an exception to the caller of setEnabled.
TEST_F(LoginItemTest, RefusesAFileWhereTheFolderShouldBe)
{
    ASSERT_TRUE(QDir().mkpath(configDirectory()));
    PrivateFiles::writeAtomically(autostartDirectory(), "not a folder");
    XdgAutostartRegistry registry(QStringLiteral("/opt/velmora/velmora-vrell"));
    EXPECT_FALSE(LoginItem(registry).setEnabled(true));
}

// A relative path would depend on the working directory at login, so it is refused before any
// entry is written.
TEST_F(LoginItemTest, RefusesARelativeExecutablePath)
{
    XdgAutostartRegistry registry(QStringLiteral("velmora-vrell"));
    EXPECT_FALSE(LoginItem(registry).setEnabled(true));
    EXPECT_FALSE(QFile::exists(registry.entryPath()));
}
