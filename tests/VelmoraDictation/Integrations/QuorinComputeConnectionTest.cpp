/*
 * Checks how QuorinComputeConnection::read turns a private JSON file into a client id, token and
 * loopback address, and which kind of error each broken rule gives. A connection file names a
 * second file, the discovery file, which holds the address, so most successful and failing reads
 * here depend on both. The fixture writes the two into one temporary folder with chosen contents
 * and modes, and the tables change one property at a time from a valid pair. The last test covers
 * the digest that identifies a client and token.
 */
#include "Integrations/QuorinComputeConnection.h"
#include "Integrations/QuorinSpeech.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrell {
namespace {

using Kind = QuorinComputeConnectionError::Kind;

// Exactly 43 characters, including both "_" and "-". The cases below cut it to 42 and add one
// character to get a wrong length or a wrong character at the right length.
const QString validToken = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123_-6");

class QuorinComputeConnectionTest : public ::testing::Test {
protected:
    QString path(const QString &name) const { return m_folder.filePath(name); }

    // Uses EXPECT_TRUE because the ASSERT macros cannot be used in a function that returns a
    // value. The mode is set last, so a file can be made read-only after its contents are in
    // place, and rewriting a file also resets its mode.
    QString write(const QString &name, const QByteArray &bytes, mode_t mode = 0600) const
    {
        const QString target = path(name);
        QFile file(target);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        ::chmod(QFile::encodeName(target).constData(), mode);
        return target;
    }

    QString writeJson(const QString &name, const QJsonObject &object, mode_t mode = 0600) const
    {
        return write(name, QJsonDocument(object).toJson(), mode);
    }

    // Builds a valid connection and lays the changes over it; insert replaces a key that is
    // already there. The discovery path matches the file writeDiscovery creates, so a test that
    // expects success has to call that as well.
    QJsonObject connection(const QJsonObject &changes = {}) const
    {
        QJsonObject object{{QStringLiteral("version"), 1},
                           {QStringLiteral("clientId"), QStringLiteral("vrell")},
                           {QStringLiteral("token"), validToken},
                           {QStringLiteral("discoveryPath"), path(QStringLiteral("discovery.json"))}};
        for (auto it = changes.begin(); it != changes.end(); ++it)
            object.insert(it.key(), it.value());
        return object;
    }

    // Takes raw JSON values rather than a string and a number, so that tests can also write values
    // of the wrong type. Each call overwrites the same file.
    QString writeDiscovery(const QJsonValue &url, const QJsonValue &version = 1, mode_t mode = 0600) const
    {
        return writeJson(QStringLiteral("discovery.json"),
                         {{QStringLiteral("version"), version}, {QStringLiteral("url"), url}}, mode);
    }

    // Gives nullopt for a successful read and otherwise the kind of the error. Other exception
    // types are not caught and fail the test.
    std::optional<Kind> failureOf(const QString &connectionPath) const
    {
        try {
            QuorinComputeConnection::read(connectionPath);
            return std::nullopt;
        } catch (const QuorinComputeConnectionError &error) {
            return error.kind();
        }
    }

    QTemporaryDir m_folder;
};

TEST_F(QuorinComputeConnectionTest, ReadsClientTokenAndLoopbackAddress)
{
    writeDiscovery(QStringLiteral("http://127.0.0.1:8765"));
    // A key that read does not know must not make the file invalid.
    const QString file = writeJson(QStringLiteral("connection.json"),
                                   connection({{QStringLiteral("extra"), QStringLiteral("ignored")}}));
    const QuorinComputeConnection read = QuorinComputeConnection::read(file);
    EXPECT_EQ(read.clientId, QStringLiteral("vrell"));
    EXPECT_EQ(read.token, validToken);
    EXPECT_EQ(read.baseURL, QUrl(QStringLiteral("http://127.0.0.1:8765")));
}

TEST_F(QuorinComputeConnectionTest, FileRulesDecideBetweenConnectionAndPrivateFile)
{
    writeDiscovery(QStringLiteral("http://127.0.0.1:8765"));
    const QByteArray good = QJsonDocument(connection()).toJson(QJsonDocument::Compact);
    const QString valid = write(QStringLiteral("valid.json"), good);

    const QString owned = write(QStringLiteral("owned-by-nobody.json"), good);
    // The mode stays 0600, so the owner is the only thing wrong with this file. Giving a file to
    // another user normally needs root, and without that right the test stops here.
    ASSERT_EQ(::chown(QFile::encodeName(owned).constData(), 65534, 65534), 0);

    const QString link = path(QStringLiteral("link.json"));
    // The target is a valid connection, so only the link itself can be the reason for refusing it.
    ASSERT_TRUE(QFile::link(valid, link));
    const QString dangling = path(QStringLiteral("dangling.json"));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("nowhere.json")), dangling));
    const QString fifo = path(QStringLiteral("fifo.json"));
    // Opening a pipe for reading normally blocks until a writer appears, so a reader that does not
    // guard against that would hang on this case instead of failing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral("folder.json")));

    // Padding with spaces keeps the JSON valid at any size.
    const QByteArray atLimit = good + QByteArray(QuorinComputeConnection::maxFileBytes - good.size(), ' ');
    // Trailing space keeps this valid JSON too, which leaves the one extra byte as the only reason
    // to refuse it.
    const QByteArray overLimit = atLimit + ' ';

    struct Case {
        QString name;
        QString path;
        std::optional<Kind> expected;
    };
    // NotPrivate covers a wrong mode, owner, file type or size, while a link, a missing file, an
    // unusable path or bad contents give NotAConnection. In the NUL case a conversion to a C
    // string would end at the NUL and reach the valid file, so the path has to be refused as a
    // whole.
    const Case cases[] = {
        {QStringLiteral("mode 0600"), valid, std::nullopt},
        {QStringLiteral("mode 0400"), write(QStringLiteral("0400.json"), good, 0400), std::nullopt},
        {QStringLiteral("mode 0640"), write(QStringLiteral("0640.json"), good, 0640), Kind::NotPrivate},
        {QStringLiteral("mode 0604"), write(QStringLiteral("0604.json"), good, 0604), Kind::NotPrivate},
        {QStringLiteral("mode 0660"), write(QStringLiteral("0660.json"), good, 0660), Kind::NotPrivate},
        {QStringLiteral("another owner"), owned, Kind::NotPrivate},
        {QStringLiteral("link to a valid file"), link, Kind::NotAConnection},
        {QStringLiteral("dangling link"), dangling, Kind::NotAConnection},
        {QStringLiteral("named pipe"), fifo, Kind::NotPrivate},
        {QStringLiteral("directory"), path(QStringLiteral("folder.json")), Kind::NotPrivate},
        {QStringLiteral("16384 bytes"), write(QStringLiteral("at-limit.json"), atLimit), std::nullopt},
        {QStringLiteral("16385 bytes"), write(QStringLiteral("over-limit.json"), overLimit), Kind::NotPrivate},
        {QStringLiteral("missing"), path(QStringLiteral("missing.json")), Kind::NotAConnection},
        {QStringLiteral("relative path"), QStringLiteral("connection.json"), Kind::NotAConnection},
        {QStringLiteral("NUL in path"), valid + QChar(0) + QStringLiteral("x"), Kind::NotAConnection},
        {QStringLiteral("not JSON"), write(QStringLiteral("text.json"), "token=abc"), Kind::NotAConnection},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(failureOf(testCase.path), testCase.expected) << testCase.name.toStdString();
}

TEST_F(QuorinComputeConnectionTest, ConnectionValuesFollowTheirRules)
{
    writeDiscovery(QStringLiteral("http://127.0.0.1:8765"));
    // These 200 characters take 400 bytes in UTF-8, which shows that the limit on the client id
    // counts characters and not bytes.
    const QString twoHundredWide = QString(200, QChar(0x00E9));
    struct Case {
        QString name;
        QJsonObject changes;
        std::optional<Kind> expected;
    };
    // The empty braces in the first two cases mean nullopt, a successful read. The value 1e33 fits
    // no 64-bit integer, so the version must be refused without relying on a plain conversion.
    const Case cases[] = {
        {QStringLiteral("200 characters"), {{QStringLiteral("clientId"), QString(200, QLatin1Char('c'))}}, {}},
        {QStringLiteral("200 two-byte characters"), {{QStringLiteral("clientId"), twoHundredWide}}, {}},
        {QStringLiteral("201 characters"),
         {{QStringLiteral("clientId"), QString(201, QLatin1Char('c'))}},
         Kind::NotAConnection},
        {QStringLiteral("empty client"), {{QStringLiteral("clientId"), QString()}}, Kind::NotAConnection},
        {QStringLiteral("42-character token"), {{QStringLiteral("token"), validToken.left(42)}}, Kind::NotAConnection},
        {QStringLiteral("44-character token"),
         {{QStringLiteral("token"), validToken + QLatin1Char('x')}},
         Kind::NotAConnection},
        {QStringLiteral("token with ="),
         {{QStringLiteral("token"), validToken.left(42) + QLatin1Char('=')}},
         Kind::NotAConnection},
        {QStringLiteral("token with /"),
         {{QStringLiteral("token"), validToken.left(42) + QLatin1Char('/')}},
         Kind::NotAConnection},
        {QStringLiteral("version 2"), {{QStringLiteral("version"), 2}}, Kind::NotAConnection},
        {QStringLiteral("version as text"), {{QStringLiteral("version"), QStringLiteral("1")}}, Kind::NotAConnection},
        {QStringLiteral("version beyond a 64-bit integer"), {{QStringLiteral("version"), 1e33}}, Kind::NotAConnection},
        {QStringLiteral("relative discovery"),
         {{QStringLiteral("discoveryPath"), QStringLiteral("discovery.json")}},
         Kind::NotAConnection},
        {QStringLiteral("missing discovery"),
         {{QStringLiteral("discoveryPath"), path(QStringLiteral("absent.json"))}},
         Kind::NotAConnection},
    };
    for (const Case &testCase : cases) {
        const QString file = writeJson(QStringLiteral("connection.json"), connection(testCase.changes));
        EXPECT_EQ(failureOf(file), testCase.expected) << testCase.name.toStdString();
    }
}

TEST_F(QuorinComputeConnectionTest, DiscoveryNamesOnlyThisMachine)
{
    // Written once, because the cases change only the discovery file it points to.
    const QString file = writeJson(QStringLiteral("connection.json"), connection());
    struct Case {
        QJsonValue url;
        QJsonValue version;
        mode_t mode;
        std::optional<Kind> expected;
    };
    const Case cases[] = {
        {QStringLiteral("http://127.0.0.1:65535"), 1, 0600, std::nullopt},
        {QStringLiteral("http://127.0.0.1:1"), 1, 0600, std::nullopt},
        {QStringLiteral("http://localhost:8765"), 1, 0600, Kind::NotLoopback},
        {QStringLiteral("https://127.0.0.1:8765"), 1, 0600, Kind::NotLoopback},
        {QStringLiteral("http://127.0.0.1:8765/"), 1, 0600, Kind::NotLoopback},
        {QStringLiteral("http://127.0.0.1"), 1, 0600, Kind::NotLoopback},
        {QStringLiteral("http://127.0.0.1:0"), 1, 0600, Kind::NotLoopback},
        {QStringLiteral("http://127.0.0.1:65536"), 1, 0600, Kind::NotLoopback},
        {QStringLiteral("http://127.0.0.1:08765"), 1, 0600, Kind::NotLoopback},
        {QStringLiteral("http://127.0.0.1:8765"), 2, 0600, Kind::NotLoopback},
        {QStringLiteral("http://127.0.0.1:8765"), 1, 0644, Kind::NotPrivate},
        {8765, 1, 0600, Kind::NotAConnection},
        {QStringLiteral("http://127.0.0.1:8765"), 1e33, 0600, Kind::NotAConnection},
        {QStringLiteral("http://127.0.0.1:8765"), 0x1p63, 0600, Kind::NotAConnection},
        {QStringLiteral("http://127.0.0.1:8765"), -0x1p63, 0600, Kind::NotLoopback},
    };
    for (const Case &testCase : cases) {
        writeDiscovery(testCase.url, testCase.version, testCase.mode);
        EXPECT_EQ(failureOf(file), testCase.expected) << testCase.url.toVariant().toString().toStdString();
    }
}

TEST_F(QuorinComputeConnectionTest, IdentityDigestsLengthClientAndToken)
{
    const QuorinComputeConnection first{QStringLiteral("abc"), validToken, QUrl()};
    // SHA-256 of "3:abc" followed directly by the token.
    EXPECT_EQ(first.identity(), QStringLiteral("e87f6ef215dbc02fae1f3025e3c7c9f4276a9193637db03fe293b4a869806a3b"));

    // Multi-byte client ids count their UTF-8 bytes.
    const QuorinComputeConnection wide{QStringLiteral("é"), validToken, QUrl()};
    // The one character é is two bytes in UTF-8, so the prefix is "2:" and not "1:".
    EXPECT_EQ(wide.identity(),
              QString::fromLatin1(QCryptographicHash::hash(QByteArray("2:") + "\xc3\xa9" + validToken.toUtf8(),
                                                           QCryptographicHash::Sha256)
                                      .toHex()));
    // A change in only the last character of the client id or of the token must give another
    // identity.
    EXPECT_NE(first.identity(), (QuorinComputeConnection{QStringLiteral("abd"), validToken, QUrl()}.identity()));
    EXPECT_NE(
        first.identity(),
        (QuorinComputeConnection{QStringLiteral("abc"), validToken.left(42) + QLatin1Char('7'), QUrl()}.identity()));
}

} // namespace
} // namespace vrell
