/*
 * Fetches model files from a hub over HTTP: a listing is read page by page, filtered, and each
 * file that is not already in place is streamed to disk and hashed on the way. downloadRepository
 * builds on listFiles and downloadFile, and both of those check the offline settings before they
 * send a request. HubListing judges the listing's pages, while transport failures are turned into
 * a HubError, whose kind picks the sentence a user sees. The downloads are coroutines that go on
 * using the client's members after they resume, so a client has to outlive the tasks it started.
 */
#include "HubClient.h"

#include "AtomicFileWriter.h"
#include "HubListing.h"
#include "ModelDirectories.h"
#include "PrivateFiles.h"
#include "WorkerThread.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrlQuery>
#include <algorithm>
#include <atomic>
#include <memory>

namespace vrell {
namespace {

QString describe(HubError::Kind kind)
{
    switch (kind) {
    case HubError::Kind::Offline:
        return QStringLiteral("Model downloads are turned off.");
    case HubError::Kind::Unreachable:
        return QStringLiteral("The model server could not be reached. Check your connection and try again.");
    case HubError::Kind::TimedOut:
        return QStringLiteral("The model download timed out. Try again.");
    case HubError::Kind::Refused:
        return QStringLiteral("The model server refused the download. Try again later.");
    case HubError::Kind::NotFound:
        return QStringLiteral("The model server does not have this model.");
    case HubError::Kind::TooLarge:
        return QStringLiteral("A model file was larger than expected, so it was not kept.");
    case HubError::Kind::Corrupt:
        return QStringLiteral("A downloaded model file was damaged, so it was not kept. Try again.");
    case HubError::Kind::InvalidListing:
        return QStringLiteral("The model server sent a file list that could not be read.");
    case HubError::Kind::UnsafePath:
        return QStringLiteral("The model server listed a file outside the model folder.");
    }
    // The switch has no default, so a compiler can warn about a new kind without a sentence.
    // Getting here is undefined behaviour, so each kind has to return above.
    Q_UNREACHABLE();
}

HubError fromHttpError(const HttpError &error)
{
    const QString detail = QString::fromUtf8(error.what());
    switch (error.kind()) {
    case HttpError::Kind::Network:
        return HubError(HubError::Kind::Unreachable, detail);
    case HttpError::Kind::Timeout:
        return HubError(HubError::Kind::TimedOut, detail);
    case HttpError::Kind::TooLarge:
        return HubError(HubError::Kind::TooLarge, detail);
    case HttpError::Kind::Redirect:
        return HubError(HubError::Kind::Refused, detail);
    case HttpError::Kind::Status:
        // A 404 means the model is absent; other statuses, such as 403 or 503, count as a refusal.
        return HubError(error.status() == 404 ? HubError::Kind::NotFound : HubError::Kind::Refused, detail);
    }
    Q_UNREACHABLE();
}

QString encodedPath(const QString &path)
{
    // Each component is encoded alone so that the slashes survive: "a b/c" becomes "a%20b/c",
    // while encoding the whole text would turn "/" into "%2F".
    QStringList components = path.split(QLatin1Char('/'));
    for (QString &component : components)
        component = QString::fromLatin1(QUrl::toPercentEncoding(component));
    return components.join(QLatin1Char('/'));
}

// The hub names an LFS file's SHA-256 in "X-Linked-Etag" (quoted, maybe weak).
QString announcedSha256(const HttpResponse &response)
{
    QString etag = QString::fromLatin1(response.header("X-Linked-Etag")).trimmed();
    if (etag.startsWith(QLatin1String("W/")))
        etag.remove(0, 2);
    etag.remove(QLatin1Char('"'));
    etag = etag.toLower();
    // An ETag that is not 64 hex digits gives an empty string, which downloadFile takes as "no
    // digest announced" and not as a mismatch.
    return HubListing::isSha256(etag) ? etag : QString();
}

// The "next" page of a listing, from a header like `<url>; rel="next"`.
QUrl nextPage(const HttpResponse &response)
{
    // Unanchored, so it finds the right link among several: `<A>; rel="prev", <B>; rel="next"`
    // gives B.
    static const QRegularExpression next(QStringLiteral("<([^>]+)>\\s*;\\s*rel=\"?next\"?"));
    const auto match = next.match(QString::fromLatin1(response.header("Link")));
    return match.hasMatch() ? QUrl(match.captured(1)) : QUrl();
}

// `relative` joined to `directory` as plain text: QDir::filePath() would take
// a path Qt reads as absolute (a resource path) on its own.
QString pathBelow(const QString &directory, const QString &relative)
{
    // Without the "./" the result would begin with `relative` itself, and ":/x" would again be
    // read as a resource path.
    if (directory.isEmpty())
        return QStringLiteral("./") + relative;
    return directory.endsWith(QLatin1Char('/')) ? directory + relative : directory + QLatin1Char('/') + relative;
}

bool isSameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(-1) == b.port(-1);
}

} // namespace

// The base class gets the sentence for users and the detail stays here. The parameter is passed to
// describe() because m_kind is not yet set while the base is built.
HubError::HubError(Kind kind, QString detail)
    : UserFacingError(describe(kind))
    , m_kind(kind)
    , m_detail(std::move(detail))
{
}

QUrl HubClient::endpointFromEnvironment()
{
    const QString configured = qEnvironmentVariable("HF_ENDPOINT");
    // A variable that is set but empty counts as unset.
    return QUrl(configured.isEmpty() ? QStringLiteral("https://huggingface.co") : configured);
}

bool HubClient::isOfflineFromEnvironment()
{
    // Case and surrounding blanks do not matter, so " true " turns downloads off; "0" or an
    // unknown word leaves them on.
    const QString value = qEnvironmentVariable("HF_HUB_OFFLINE").trimmed().toUpper();
    return value == QLatin1String("1") || value == QLatin1String("ON") || value == QLatin1String("YES")
        || value == QLatin1String("TRUE");
}

namespace {
// Atomic, so one thread may flip the switch while a client on another reads it.
std::atomic<bool> offlineSwitch{false};
}

void HubClient::setOffline(bool offline)
{
    offlineSwitch = offline;
}

bool HubClient::isOffline()
{
    return offlineSwitch;
}

HubClient::HubClient(QUrl endpoint, VerifiedFileDigests digests)
    : HubClient(std::move(endpoint), Options{}, std::move(digests))
{
}

HubClient::HubClient(QUrl endpoint, Options options, VerifiedFileDigests digests)
    : m_endpoint(std::move(endpoint))
    , m_options(options)
    , m_digests(std::move(digests))
{
}

QUrl HubClient::url(const QString &path) const
{
    QString base = m_endpoint.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + path, QUrl::StrictMode);
}

// Runs at the start of each listing and each file download, and reads the environment anew.
// Turning the switch on during a repository download therefore stops it at the next file to be
// fetched, not within the running transfer.
void HubClient::ensureOnline() const
{
    if (isOffline())
        throw HubError(HubError::Kind::Offline, QStringLiteral("the offline switch is on"));
    if (isOfflineFromEnvironment())
        throw HubError(HubError::Kind::Offline, QStringLiteral("HF_HUB_OFFLINE is set"));
}

// The parameters are taken by value because the coroutine's frame must own them: a reference could
// dangle once the caller's expression ends. A throw in here reaches the caller when it awaits the
// task.
QCoro::Task<QList<HubFile>> HubClient::listFiles(QString repository, QString revision, CancellationToken token)
{
    ensureOnline();
    // Both values go into one arg() call: with two, a "+" in the repository, encoded as "%2B",
    // would have its "%2" taken for the second marker. The revision is encoded whole, so
    // "refs/pr/1" stays one component, "refs%2Fpr%2F1".
    QUrl page = url(QStringLiteral("/api/models/%1/tree/%2")
                        .arg(encodedPath(repository), QString::fromLatin1(QUrl::toPercentEncoding(revision))));
    page.setQuery(QStringLiteral("recursive=true"));
    HubListing listing({m_options.maxListingPages, m_options.maxListingEntries});
    while (page.isValid() && !page.isEmpty()) {
        listing.startPage(page);
        HttpRequest request;
        request.url = page;
        request.timeout = m_options.timeout;
        request.maxResponseBytes = m_options.maxListingBytes;
        auto sending = m_http.send(request, token);
        HttpResponse response;
        try {
            response = co_await sending;
        } catch (const HttpError &error) {
            // Only HttpError is translated; other exceptions pass through as they are.
            throw fromHttpError(error);
        }
        if (!response.isSuccess())
            throw fromHttpError(HttpError(HttpError::Kind::Status,
                                          QStringLiteral("listing %1 answered %2").arg(repository).arg(response.status),
                                          response.status));
        listing.addPage(response.body);
        page = nextPage(response);
        // The next address comes from the response, so it is compared with the configured endpoint
        // and not with the page before it. An empty one ends the loop.
        if (!page.isEmpty() && !isSameOrigin(page, m_endpoint))
            throw HubError(HubError::Kind::Refused,
                           QStringLiteral("listing continues at another origin: %1").arg(page.toDisplayString()));
    }
    co_return listing.files();
}

QCoro::Task<HubFile> HubClient::listedFile(QString repository, QString revision, QString path, CancellationToken token)
{
    QCoro::Task<QList<HubFile>> listing = listFiles(repository, revision, token);
    const QList<HubFile> files = co_await listing;
    // The path has to match exactly, case included.
    const auto file = std::find_if(files.begin(), files.end(),
                                   [&path](const HubFile &candidate) { return candidate.path == path; });
    if (file == files.end())
        throw HubError(HubError::Kind::NotFound, path);
    co_return *file;
}

QCoro::Task<void> HubClient::downloadFile(QString repository, QString revision, HubFile file, QString destination,
                                          std::function<void(qint64)> onBytes, CancellationToken token)
{
    ensureOnline();
    // Listed files passed this check in HubListing::addPage; it is repeated for a HubFile that a
    // caller filled in itself.
    if (!HubListing::isSafeRelativePath(file.path))
        throw HubError(HubError::Kind::UnsafePath, file.path);
    PrivateFiles::ensureDirectory(QFileInfo(destination).path(), ModelDirectories::stateDirectory());

    HttpRequest request;
    request.url = url(QStringLiteral("/%1/resolve/%2/%3")
                          .arg(encodedPath(repository), QString::fromLatin1(QUrl::toPercentEncoding(revision)),
                               encodedPath(file.path)));
    request.timeout = m_options.timeout;
    // The smaller limit wins: under the default cap of 8 GiB, a file listed with 5 GiB may send 5
    // GiB and one listed with 10 GiB only 8. An unknown size (-1) leaves just the cap.
    request.maxResponseBytes = file.size >= 0 ? std::min(file.size, m_options.maxFileBytes) : m_options.maxFileBytes;

    auto writer = std::make_unique<AtomicFileWriter>(destination, ModelDirectories::stateDirectory());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 received = 0;
    // Writing, hashing and counting happen per chunk, so the file is never held in memory whole.
    // The captured references stay valid during the transfer because these locals live in the
    // coroutine's frame.
    const std::function<void(QByteArrayView)> keepChunk = [&](QByteArrayView chunk) {
        writer->append(chunk);
        hash.addData(chunk);
        received += chunk.size();
        if (onBytes)
            onBytes(received);
    };
    // GCC 12 mishandles temporaries with destructors inside a co_await
    // expression: the task is named first.
    auto transfer = m_http.stream(request, keepChunk, {}, token);
    HttpResponse response;
    try {
        response = co_await transfer;
    } catch (const HttpError &error) {
        throw fromHttpError(error);
    }

    if (file.size >= 0 && received != file.size)
        throw HubError(HubError::Kind::Corrupt,
                       QStringLiteral("%1: got %2 of %3 bytes").arg(file.path).arg(received).arg(file.size));
    // The listing's digest goes before the one in the response header. When neither exists, the
    // size is all there is to compare, and only if it was listed.
    const QString expected = file.sha256.isEmpty() ? announcedSha256(response) : file.sha256;
    // toHex() gives lower-case digits, as both sources of `expected` do, so plain text comparison
    // is enough.
    const QString actual = QString::fromLatin1(hash.result().toHex());
    if (!expected.isEmpty() && actual != expected)
        throw HubError(HubError::Kind::Corrupt,
                       QStringLiteral("%1: SHA-256 %2, expected %3").arg(file.path, actual, expected));
    // Has to come after both checks, because this puts the file in place.
    writer->commit();
    // Remembered only after the commit, since the digest belongs to the file now at `destination`.
    if (!expected.isEmpty())
        m_digests.remember(destination, expected);
}

QCoro::Task<QList<HubFile>> HubClient::downloadRepository(QString repository, QString revision, QString directory,
                                                          std::function<bool(const HubFile &)> wanted,
                                                          std::function<void(double)> onProgress,
                                                          CancellationToken token)
{
    QList<HubFile> files = co_await listFiles(repository, revision, token);
    if (wanted)
        files.removeIf([&](const HubFile &file) { return !wanted(file); });

    qint64 total = 0;
    // An unknown size is -1 and would lower the sum, so it counts as 0.
    for (const HubFile &file : files)
        total += std::max<qint64>(file.size, 0);
    qint64 done = 0;
    const auto report = [&](qint64 bytes) {
        // Files without a listed size add received bytes but nothing to the total, hence the cap
        // at 1. When no size is known at all, nothing is reported, which also avoids dividing by
        // zero.
        if (onProgress && total > 0)
            onProgress(std::min(1.0, double(bytes) / double(total)));
    };

    for (const HubFile &file : files) {
        const QString destination = pathBelow(directory, file.path);
        const QFileInfo existing(destination);
        // The cheap tests come first, so a file of the wrong size is never hashed. Without a
        // listed size a file is always fetched; with a size but no digest, the size alone decides.
        bool present = existing.isFile() && !existing.isSymLink() && file.size >= 0 && existing.size() == file.size;
        if (present && !file.sha256.isEmpty()) {
            // A kept file is trusted only with the listed digest: a damaged
            // one is fetched again rather than handed to an engine.
            QCoro::Task<bool> verifying = runOnWorker([digests = m_digests, destination, sha256 = file.sha256] {
                return digests.matches(destination, sha256);
            });
            present = co_await verifying;
        }
        if (!present) {
            // Turns one file's byte count into the whole download's: with files of 300 and 100
            // bytes, 50 bytes into the second give 350 of 400, or 0.875.
            const std::function<void(qint64)> onBytes = [&](qint64 bytes) { report(done + bytes); };
            auto download = downloadFile(repository, revision, file, destination, onBytes, token);
            co_await download;
        }
        // Kept files count too, so progress can still reach 1 when little or nothing is fetched.
        done += std::max<qint64>(file.size, 0);
        report(done);
    }
    co_return files;
}

} // namespace vrell
