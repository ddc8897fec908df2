/*
 * Checks that KnowledgeInstallation::ensure sets up a private knowledge folder and refuses one it
 * cannot accept. The tests arrange a state on disk under a temporary home, call ensure, then
 * compare its result with file contents, modes and link targets. Refusals that carry a kind go
 * through failureOf, while other exceptions are expected by type. Together the cases pin the order
 * of work: the folder first, then service.json, then the clients folder with the registration, so
 * a rejected description leaves no registration behind.
 */
#include "FileModes.h"
#include "Integrations/KnowledgeInstallation.h"
#include "PrivateFiles.h"
#include "ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vrell {
namespace {

using testing::fileMode;
using Kind = KnowledgeInstallationError::Kind;

class KnowledgeFolderTest : public ::testing::Test {
protected:
    QString root() const { return m_home.filePath(QStringLiteral("Velmora/Knowledge")); }
    QString at(const QString &relative) const { return root() + QLatin1Char('/') + relative; }

    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The mode is set with chmod after writing, because the mode of a new file depends on the
    // umask and an existing file keeps its old one. A failed ASSERT_TRUE leaves just this helper,
    // not the calling test.
    static void write(const QString &path, const QByteArray &bytes, mode_t mode = 0600)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        ::chmod(QFile::encodeName(path).constData(), mode);
    }

    // Gives nullopt when ensure returns at all, whether true or false, and otherwise the kind of
    // the error. An exception of another type passes through and fails the test.
    std::optional<Kind> failureOf(const QString &folder) const
    {
        try {
            KnowledgeInstallation::ensure(folder);
            return std::nullopt;
        } catch (const KnowledgeInstallationError &error) {
            return error.kind();
        }
    }

    QTemporaryDir m_home;
};

TEST_F(KnowledgeFolderTest, RootLiesInTheDataHome)
{
    testing::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", QFile::encodeName(m_home.path()));
    EXPECT_EQ(KnowledgeInstallation::root(false), root());
    EXPECT_EQ(KnowledgeInstallation::root(true), m_home.filePath(QStringLiteral("Velmora/Knowledge-Preview")));
    // Working out the path must not create the folder.
    EXPECT_FALSE(QFileInfo::exists(root()));
}

TEST_F(KnowledgeFolderTest, FirstCallCreatesPrivateFolderDescriptionAndRegistration)
{
    EXPECT_FALSE(KnowledgeInstallation::ensure(root()));
    EXPECT_EQ(fileMode(root()), 0700);
    EXPECT_EQ(fileMode(at(QStringLiteral("service.json"))), 0600);
    EXPECT_EQ(fileMode(at(QStringLiteral("clients"))), 0700);
    EXPECT_EQ(fileMode(at(QStringLiteral("clients/vrell.json"))), 0600);
    EXPECT_EQ(read(at(QStringLiteral("service.json"))),
              QByteArray(R"({"schemaVersion":1,"service":"velmora.local-knowledge","storageVersion":1})"));
    EXPECT_EQ(read(at(QStringLiteral("clients/vrell.json"))),
              QByteArray(R"({"product":"vrell","schemaVersion":1,"storageVersion":1})"));

    const QByteArray description = read(at(QStringLiteral("service.json")));
    // The second call restores a registration with wrong content and a loose mode, but keeps the
    // description byte for byte. ensure returns false for the call that creates the folder and
    // true for this one.
    write(at(QStringLiteral("clients/vrell.json")), "{\"product\":\"other\"}", 0644);
    EXPECT_TRUE(KnowledgeInstallation::ensure(root()));
    EXPECT_EQ(read(at(QStringLiteral("service.json"))), description);
    EXPECT_EQ(read(at(QStringLiteral("clients/vrell.json"))),
              QByteArray(R"({"product":"vrell","schemaVersion":1,"storageVersion":1})"));
    EXPECT_EQ(fileMode(at(QStringLiteral("clients/vrell.json"))), 0600);
    // Hidden entries are listed too, so a leftover temporary file with a dot name would also fail
    // this.
    EXPECT_EQ(QDir(at(QStringLiteral("clients"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("vrell.json")});
}

TEST_F(KnowledgeFolderTest, PreviewFolderLeavesTheOtherAlone)
{
    const QString preview = m_home.filePath(QStringLiteral("Velmora/Knowledge-Preview"));
    EXPECT_FALSE(KnowledgeInstallation::ensure(preview));
    EXPECT_TRUE(QFileInfo::exists(preview + QStringLiteral("/clients/vrell.json")));
    EXPECT_FALSE(QFileInfo::exists(root()));
}

TEST_F(KnowledgeFolderTest, ForeignDescriptionsAreCheckedAndLeftAsTheyAre)
{
    const QByteArray valid = R"({"schemaVersion":1,"service":"velmora.local-knowledge","storageVersion":1})";
    // Pads inside the object to exactly 4096 bytes: valid has 74, so 73 without the brace, plus
    // 4022 spaces, plus the brace. One more space after it gives 4097 bytes that are still valid
    // JSON, so that case can fail on size alone.
    const QByteArray atLimit = valid.chopped(1) + QByteArray(4096 - valid.size(), ' ') + '}';
    struct Case {
        const char *name;
        QByteArray content;
        std::optional<Kind> expected;
    };
    const Case cases[] = {
        {"schema version 2", R"({"schemaVersion":2,"service":"velmora.local-knowledge","storageVersion":1})",
         Kind::UnsupportedVersion},
        {"storage version as text", R"({"schemaVersion":1,"service":"velmora.local-knowledge","storageVersion":"1"})",
         Kind::UnsupportedVersion},
        {"another service", R"({"schemaVersion":1,"service":"other","storageVersion":1})", Kind::UnsupportedVersion},
        {"an array", "[1]", Kind::UnsupportedVersion},
        {"4097 bytes", atLimit + ' ', Kind::UnsupportedVersion},
        {"4096 bytes", atLimit, std::nullopt},
        {"extra keys", R"({"schemaVersion":1,"service":"velmora.local-knowledge","storageVersion":1,"more":true})",
         std::nullopt},
    };
    for (const Case &testCase : cases) {
        // Starts each case from nothing; a registration left by an accepted case would otherwise
        // break the check for a refused one.
        QDir(root()).removeRecursively();
        write(at(QStringLiteral("service.json")), testCase.content, 0644);
        EXPECT_EQ(failureOf(root()), testCase.expected) << testCase.name;
        EXPECT_EQ(read(at(QStringLiteral("service.json"))), testCase.content) << testCase.name;
        // An accepted description is tightened from 0644 to 0600 without changing its bytes. A
        // refused one keeps even its mode, since it may belong to something else.
        EXPECT_EQ(fileMode(at(QStringLiteral("service.json"))), testCase.expected ? 0644 : 0600) << testCase.name;
        EXPECT_EQ(QFileInfo::exists(at(QStringLiteral("clients/vrell.json"))), !testCase.expected) << testCase.name;
    }

    QDir(root()).removeRecursively();
    write(at(QStringLiteral("service.json")), "not json");
    EXPECT_THROW(KnowledgeInstallation::ensure(root()), std::runtime_error);
    // Text that does not parse stops the call before the clients folder is made.
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("clients"))));
}

TEST_F(KnowledgeFolderTest, LinksAreNeverFollowedEvenDanglingOnes)
{
    const QString elsewhere = m_home.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // Only the parent is created, so that the links below can take the place of the folder itself.
    ASSERT_TRUE(QDir().mkpath(m_home.filePath(QStringLiteral("Velmora"))));

    ASSERT_TRUE(QFile::link(elsewhere, root()));
    EXPECT_EQ(failureOf(root()), Kind::UnsafePath);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    // Removes the link, not the directory it points to.
    QFile::remove(root());

    // An existence check that follows links reports a dangling one as missing, and creating the
    // folder through it could then make the target. The link itself has to be noticed.
    ASSERT_TRUE(QFile::link(m_home.filePath(QStringLiteral("nowhere")), root()));
    EXPECT_EQ(failureOf(root()), Kind::UnsafePath);
    EXPECT_FALSE(QFileInfo::exists(m_home.filePath(QStringLiteral("nowhere"))));
    QFile::remove(root());

    ASSERT_TRUE(QDir().mkpath(root()));
    ASSERT_TRUE(QFile::link(m_home.filePath(QStringLiteral("missing.json")), at(QStringLiteral("service.json"))));
    // A link in place of the description counts as a description that cannot be accepted, so the
    // kind differs from that of a linked folder.
    EXPECT_EQ(failureOf(root()), Kind::UnsupportedVersion);
    EXPECT_FALSE(QFileInfo::exists(m_home.filePath(QStringLiteral("missing.json"))));
    QFile::remove(at(QStringLiteral("service.json")));

    ASSERT_TRUE(QFile::link(elsewhere, at(QStringLiteral("clients"))));
    EXPECT_EQ(failureOf(root()), Kind::UnsafePath);
    // The description was written before the clients link was found, and the failure does not take
    // it back.
    EXPECT_EQ(fileMode(at(QStringLiteral("service.json"))), 0600);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST_F(KnowledgeFolderTest, ExistingFolderIsMadePrivateAndAFileInItsPlaceFails)
{
    ASSERT_TRUE(QDir().mkpath(root()));
    ::chmod(QFile::encodeName(root()).constData(), 0755);
    KnowledgeInstallation::ensure(root());
    EXPECT_EQ(fileMode(root()), 0700);

    const QString occupied = m_home.filePath(QStringLiteral("Velmora/Occupied"));
    // A plain file where the folder should be is a file error, not one of the installation kinds.
    write(occupied, "file");
    EXPECT_THROW(KnowledgeInstallation::ensure(occupied), FileError);
}

} // namespace
} // namespace vrell
