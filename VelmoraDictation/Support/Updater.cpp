/*
 * Fetches the update feed, validates it and does the version arithmetic that tells whether a
 * release is newer and fits the system. fetchLatestRelease() bounds the request, translates
 * transport errors and passes the body to decodeRelease(), which returns a Release only when its
 * fields pass together. Two number readers sit underneath: a strict one for the feed's versions,
 * where one bad part rejects the whole, and a lenient one for comparisons, where a bad part counts
 * as 0.
 */
#include "Updater.h"

#include "BuildSettings.h"
#include "HttpClient.h"
#include "JsonReader.h"

#include <QSysInfo>
#include <QTimer>
#include <limits>
#include <optional>

namespace vrell::Updater {
namespace {

constexpr std::chrono::milliseconds requestTimeout{15000};
// Needed beside the limit on silence: a server sending a little every 10 s would never reach 15 s
// of silence, but is stopped at 20 s.
constexpr std::chrono::milliseconds resourceTimeout{20000};

QString describe(FeedError::Kind kind)
{
    // An oversized body and an invalid document share the other message; kind() still tells them
    // apart.
    if (kind == FeedError::Kind::InvalidResponse)
        return QStringLiteral("Velmora Vrell could not retrieve its update information. Try again later.");
    return QStringLiteral("Velmora Vrell received invalid update information. Try again later.");
}

// ASCII digits only, within 64 bits.
std::optional<qint64> decimalValue(QStringView piece)
{
    if (piece.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar character : piece) {
        // Compared by range because QChar::isDigit() also accepts the digits of other scripts, for
        // which subtracting '0' below would give a wrong value.
        if (character < QLatin1Char('0') || character > QLatin1Char('9'))
            return std::nullopt;
        const int digit = character.unicode() - '0';
        // Tested before multiplying, since signed overflow is undefined. After 922337203685477580
        // a digit 7 still fits, giving the largest qint64, while an 8 is refused.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// No leading zero but "0" itself.
std::optional<qint64> strictNumber(QStringView piece)
{
    if (piece.size() > 1 && piece.front() == QLatin1Char('0'))
        return std::nullopt;
    return decimalValue(piece);
}

std::optional<QList<qint64>> versionParts(const QString &text, qsizetype fewest, qsizetype most)
{
    // Empty parts are kept so that "1..2" yields an empty piece, which decimalValue() refuses,
    // instead of passing as "1.2".
    const QStringList pieces = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.size() < fewest || pieces.size() > most)
        return std::nullopt;
    QList<qint64> parts;
    for (const QString &piece : pieces) {
        const auto number = strictNumber(piece);
        if (!number)
            return std::nullopt;
        parts.append(*number);
    }
    return parts;
}

// An optional "+" and decimal digits; anything else reads as 0.
qint64 lenientNumber(QStringView piece)
{
    if (piece.startsWith(QLatin1Char('+')))
        piece = piece.mid(1);
    // One stray character voids the whole piece: "3rc" reads as 0, not 3, and so does a number
    // past 64 bits.
    return decimalValue(piece).value_or(0);
}

QList<qint64> semverParts(const QString &text)
{
    const auto isTrimmed = [](QChar character) {
        return character == QLatin1Char('v') || character == QLatin1Char(' ');
    };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmed(text.at(start)))
        ++start;
    while (end > start && isTrimmed(text.at(end - 1)))
        --end;
    // " v1.4.2-beta.1" is trimmed to "1.4.2-beta.1", cut at the dash to "1.4.2" and read as {1, 4,
    // 2}. Text with nothing left gives an empty list, which semverLess() treats as all zeros.
    const QStringList dashPieces = text.mid(start, end - start).split(QLatin1Char('-'), Qt::SkipEmptyParts);
    const QString core = dashPieces.isEmpty() ? QString() : dashPieces.first();
    QList<qint64> parts;
    for (const QString &piece : core.split(QLatin1Char('.'), Qt::SkipEmptyParts))
        parts.append(lenientNumber(piece));
    return parts;
}

} // namespace

FeedError::FeedError(Kind kind)
    : UserFacingError(describe(kind))
    , m_kind(kind)
{
}

QString defaultOrigin()
{
    return QString::fromUtf8(BuildSettings::productSiteOrigin);
}

QUrl feedURL(const QString &origin)
{
    return QUrl(origin + QStringLiteral("/updates.json"));
}

QString expectedDownloadURL(const QString &origin, const QString &version)
{
    return origin + QStringLiteral("/downloads/velmora-vrell-") + version
        + QString::fromUtf8(BuildSettings::downloadArtefactSuffix);
}

QCoro::Task<Release> fetchLatestRelease(QString origin, CancellationToken token)
{
    HttpRequest request;
    request.url = feedURL(origin);
    request.headers = {{"Accept", "application/json"}, {"Cache-Control", "no-cache, no-store"}};
    request.timeout = requestTimeout;
    request.maxResponseBytes = maximumFeedBytes;

    // The whole fetch is bounded, not only each silence.
    CancellationToken fetchToken;
    // The caller's token and the deadline both cancel fetchToken, and the deadline leaves the
    // caller's token alone, so the handler below can tell which of them ended the fetch.
    const auto forwardCancel = token.onCancel([fetchToken] { fetchToken.cancel(); });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [fetchToken] { fetchToken.cancel(); });
    deadline.start(resourceTimeout);

    HttpClient client;
    HttpResponse response;
    try {
        response = co_await client.send(request, fetchToken);
    } catch (const CancelledError &) {
        // A cancellation by the caller goes on unchanged; otherwise the deadline struck, and that
        // is reported as a time-out.
        if (token.isCancelled())
            throw;
        throw HttpError(HttpError::Kind::Timeout,
                        QStringLiteral("%1 did not answer in time").arg(request.url.toDisplayString()));
    } catch (const HttpError &error) {
        // The server answered, but not with the feed. Kinds not translated here, such as a network
        // failure, pass through as they are.
        if (error.kind() == HttpError::Kind::Redirect || error.kind() == HttpError::Kind::Status)
            throw FeedError(FeedError::Kind::InvalidResponse);
        if (error.kind() == HttpError::Kind::TooLarge)
            throw FeedError(FeedError::Kind::ResponseTooLarge);
        throw;
    }
    if (response.status != 200)
        throw FeedError(FeedError::Kind::InvalidResponse);
    // The caller may have cancelled just as the response arrived; no release is returned then.
    token.throwIfCancelled();
    co_return decodeRelease(response.body, origin);
}

Release decodeRelease(const QByteArray &body, const QString &origin)
{
    // Checked here as well, because this function also takes bodies that did not come through
    // fetchLatestRelease(). Exactly 16384 bytes still pass.
    if (body.size() > maximumFeedBytes)
        throw FeedError(FeedError::Kind::ResponseTooLarge);
    Release release;
    QString downloadURL;
    try {
        const JsonReader document = JsonReader::parseObject(body);
        release.schemaVersion = document.integer(QStringLiteral("schemaVersion"));
        release.version = document.string(QStringLiteral("version"));
        release.minimumSystemVersion = document.string(QStringLiteral("minimumSystemVersion"));
        downloadURL = document.string(QStringLiteral("downloadURL"));
    } catch (const JsonDecodeError &) {
        throw FeedError(FeedError::Kind::InvalidRelease);
    }
    release.downloadURL = QUrl(downloadURL, QUrl::StrictMode);
    // The version is checked before it goes into the expected address, so only digits and dots can
    // enter it. The raw text is compared, not the parsed QUrl, so a feed cannot name another host
    // or path, nor spell the right one differently. A minimum of "6.1" or "6.1.0" passes, "6" does
    // not.
    const bool valid = release.schemaVersion == supportedSchemaVersion && versionParts(release.version, 3, 3)
        && versionParts(release.minimumSystemVersion, 2, 3) && release.downloadURL.isValid()
        && downloadURL == expectedDownloadURL(origin, release.version);
    if (!valid)
        throw FeedError(FeedError::Kind::InvalidRelease);
    return release;
}

QString currentVersion()
{
    const QString version = QString::fromUtf8(BuildSettings::applicationVersion);
    return version.isEmpty() ? QStringLiteral("0.0.0") : version;
}

bool semverLess(const QString &a, const QString &b)
{
    const QList<qint64> left = semverParts(a);
    const QList<qint64> right = semverParts(b);
    // The shorter list is padded with zeros, so "1.2" and "1.2.0" are equal and neither is less
    // than the other.
    for (qsizetype index = 0; index < std::max(left.size(), right.size()); ++index) {
        const qint64 l = left.value(index, 0);
        const qint64 r = right.value(index, 0);
        if (l != r)
            return l < r;
    }
    return false;
}

bool isCompatible(const Release &release, const SystemVersion &system)
{
    const auto minimum = versionParts(release.minimumSystemVersion, 2, 3);
    if (!minimum)
        return false;
    // Tuples compare from the major part down: a minimum of "6.1" becomes 6.1.0, which 6.1.0 and
    // 7.0.0 meet and 6.0.9 does not.
    const std::tuple required{minimum->at(0), minimum->at(1), minimum->value(2, 0)};
    return std::tuple{system.major, system.minor, system.patch} >= required;
}

SystemVersion runningSystemVersion()
{
    // Read leniently because kernel releases carry suffixes that versionParts() would refuse;
    // parts that are absent become 0.
    const QList<qint64> parts = semverParts(QSysInfo::kernelVersion());
    return {parts.value(0, 0), parts.value(1, 0), parts.value(2, 0)};
}

} // namespace vrell::Updater
