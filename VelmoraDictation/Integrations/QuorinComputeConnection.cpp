/*
 * Builds a client id, token and loopback URL from two small JSON files, the second of which is
 * named by the first. Both pass through the same reader, which checks the opened file before its
 * content is parsed; types, version and ranges are checked after that. Each failure throws, so a
 * returned connection has passed every check. Nothing is cached: callers read again and compare
 * identity() to notice a change.
 */
#include "QuorinComputeConnection.h"

#include "FileDescriptor.h"
#include "QuorinSpeech.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrell {

namespace {

// One JSON object from a private file of this user: opened without following
// a final link and without blocking (a FIFO must not hang the read), regular,
// ours, closed to group and others, and small.
QJsonObject readPrivateObject(const QString &path)
{
    // A relative path would depend on the working directory, and a null character would cut the
    // name short in open().
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        throw QuorinComputeConnectionError::notAConnection();
    const QByteArray native = QFile::encodeName(path);
    const FileDescriptor fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        throw QuorinComputeConnectionError::notAConnection();
    struct stat status { };
    // Asks about the open descriptor and not the path, so the answers hold for the file being read
    // even if the name now points elsewhere. Mode 0600 passes; 0640 fails, as 0640 & 077 leaves
    // 040.
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::getuid()
        || (status.st_mode & 077) != 0 || status.st_size > QuorinComputeConnection::maxFileBytes)
        throw QuorinComputeConnectionError::notPrivate();

    // One byte more than allowed: filling it means the file grew meanwhile.
    QByteArray buffer(QuorinComputeConnection::maxFileBytes + 1, '\0');
    qsizetype filled = 0;
    // read() may give less than asked, so this goes on until the end of the file or a full buffer.
    while (filled < buffer.size()) {
        const ssize_t got = ::read(fd.get(), buffer.data() + filled, size_t(buffer.size() - filled));
        if (got < 0) {
            // A signal interrupted the call before any byte was read; that is no failure.
            if (errno == EINTR)
                continue;
            throw QuorinComputeConnectionError::notAConnection();
        }
        if (got == 0)
            break;
        filled += got;
    }
    // A file of exactly 16,384 bytes leaves the spare byte unused and passes.
    if (filled == buffer.size())
        throw QuorinComputeConnectionError::notPrivate();
    buffer.truncate(filled);

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(buffer, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw QuorinComputeConnectionError::notAConnection();
    return document.object();
}

// A JSON integer equal to 1 (not 1.5, not "1").
bool isVersionOne(const QJsonValue &value)
{
    return value.isDouble() && value.toDouble() == 1.0;
}

// A JSON number a 64-bit integer holds exactly. The range comes first: a
// conversion of a number outside it is undefined.
bool isIntegral(const QJsonValue &value)
{
    const double number = value.toDouble();
    return value.isDouble() && number >= -0x1p63 && number < 0x1p63 && number == std::trunc(number);
}

// Counts characters as a reader sees them: "e" followed by a combining accent is one, though it
// takes two QChars. Empty text gives 0.
qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

bool isTokenCharacter(QChar character)
{
    const char16_t c = character.unicode();
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
}

// With only these ASCII characters allowed, a token can hold no space or line break that would
// disturb the header it is sent in.
bool isToken(const QString &text)
{
    return text.size() == 43 && std::all_of(text.begin(), text.end(), isTokenCharacter);
}

// "http://127.0.0.1:" and a port of 1 to 5 digits without a leading zero,
// within 1...65535.
std::optional<QUrl> loopbackURL(const QString &text)
{
    static const QString prefix = QStringLiteral("http://127.0.0.1:");
    if (!text.startsWith(prefix))
        return std::nullopt;
    const QString port = text.mid(prefix.size());
    if (port.isEmpty() || port.size() > 5 || port.front() == QLatin1Char('0')
        || !std::all_of(port.begin(), port.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.port() < 1 || url.port() > 65535)
        return std::nullopt;
    return url;
}

} // namespace

QuorinComputeConnection QuorinComputeConnection::read(const QString &path)
{
    const QJsonObject config = readPrivateObject(path);
    const QJsonValue version = config.value(QStringLiteral("version"));
    const QJsonValue clientId = config.value(QStringLiteral("clientId"));
    const QJsonValue token = config.value(QStringLiteral("token"));
    const QJsonValue discoveryPath = config.value(QStringLiteral("discoveryPath"));
    if (!isIntegral(version) || !clientId.isString() || !token.isString() || !discoveryPath.isString())
        throw QuorinComputeConnectionError::notAConnection();
    const qsizetype clientLength = graphemeCount(clientId.toString());
    if (!isVersionOne(version) || clientLength < 1 || clientLength > 200 || !isToken(token.toString()))
        throw QuorinComputeConnectionError::notAConnection();

    // This path comes from the first file's content and gets the same checks as the first.
    const QJsonObject discovery = readPrivateObject(discoveryPath.toString());
    const QJsonValue discoveryVersion = discovery.value(QStringLiteral("version"));
    const QJsonValue url = discovery.value(QStringLiteral("url"));
    if (!isIntegral(discoveryVersion) || !url.isString())
        throw QuorinComputeConnectionError::notAConnection();
    const std::optional<QUrl> baseURL = loopbackURL(url.toString());
    if (!isVersionOne(discoveryVersion) || !baseURL)
        throw QuorinComputeConnectionError::notLoopback();
    return {clientId.toString(), token.toString(), *baseURL};
}

// The length in front keeps the two parts apart. Without it, client "ab" with token "cd" and
// client "abc" with token "d" would hash the same text; with it they give "2:abcd" and "3:abcd".
// The URL is left out, so a new port does not change the identity.
QString QuorinComputeConnection::identity() const
{
    const QByteArray client = clientId.toUtf8();
    const QByteArray text = QByteArray::number(client.size()) + ':' + client + token.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

} // namespace vrell
