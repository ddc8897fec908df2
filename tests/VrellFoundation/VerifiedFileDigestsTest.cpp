/*
 * Checks a memory of file digests that hashes a file when asked to match it and afterwards answers
 * from what it recorded for that version of the file. The order of calls within a test matters,
 * because whether a digest is known to differ depends on what earlier calls have learnt.
 */
#include "VerifiedFileDigests.h"
#include "RewriteKeepingTimes.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vrell;

namespace {

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

class VerifiedFileDigestsTest : public ::testing::Test {
protected:
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_root.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    QTemporaryDir m_root;
    // Both texts are 24 bytes long, so a change from one to the other cannot be told by the size.
    const QByteArray first = QByteArray("first version of a model");
    const QByteArray second = QByteArray("other version of a model");
};

} // namespace

TEST_F(VerifiedFileDigestsTest, TellsWhetherAFileHasADigest)
{
    const QString path = write("model.bin", first);
    const VerifiedFileDigests digests;
    EXPECT_FALSE(digests.isKnownToDiffer(path, sha256(second))) << "nothing is known before a hash";
    EXPECT_TRUE(digests.matches(path, sha256(first)));
    EXPECT_TRUE(digests.matches(path, sha256(first).toUpper())) << "hex digits of either case";
    EXPECT_FALSE(digests.matches(path, sha256(second)));
    // The answer is known now because the calls to matches above have hashed the file.
    EXPECT_TRUE(digests.isKnownToDiffer(path, sha256(second)));
    EXPECT_FALSE(digests.isKnownToDiffer(path, sha256(first)));
    EXPECT_FALSE(digests.matches(path, QString()));

    ASSERT_TRUE(QFile::link(path, m_root.filePath("link.bin")));
    EXPECT_FALSE(digests.matches(m_root.filePath("link.bin"), sha256(first))) << "a link is not followed";
    EXPECT_FALSE(digests.matches(m_root.filePath("missing.bin"), sha256(first)));
    EXPECT_FALSE(digests.matches(m_root.path(), sha256(first))) << "a folder has no digest";
}

// What was learnt about a version stands for that version only: a file
// rewritten in place with its times set back is another version and is
// hashed again. Copies share what they learnt.
TEST_F(VerifiedFileDigestsTest, KnowsEachVersionOfAFileUntilItChanges)
{
    const QString path = write("model.bin", first);
    const VerifiedFileDigests digests;
    // Copied before anything is learnt, so the checks on it show a shared memory rather than a
    // snapshot.
    const VerifiedFileDigests copy = digests;
    // The digest is wrong for this file, which holds the first text, so a match with the second
    // can only come from the memory.
    digests.remember(path, sha256(second));
    EXPECT_TRUE(copy.matches(path, sha256(second))) << "a remembered version is not read again";
    EXPECT_TRUE(copy.isKnownToDiffer(path, sha256(first)));
    EXPECT_TRUE(VerifiedFileDigests().matches(path, sha256(first))) << "another memory reads the file";

    vrell::testing::rewriteKeepingTimes(path, second);
    // This check shows that the old record is dropped. The match below could not, as the digest
    // remembered earlier is also that of the new content.
    EXPECT_FALSE(digests.isKnownToDiffer(path, sha256(first))) << "the rewrite is a version not hashed yet";
    EXPECT_TRUE(digests.matches(path, sha256(second)));
    vrell::testing::rewriteKeepingTimes(path, first);
    EXPECT_FALSE(digests.matches(path, sha256(second)));
    EXPECT_TRUE(digests.matches(path, sha256(first)));
}
