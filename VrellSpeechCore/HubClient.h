#pragma once

#include "CancellationToken.h"
#include "HttpClient.h"
#include "UserFacingError.h"
#include "VerifiedFileDigests.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <qcoro/qcorotask.h>

namespace vrell {

// One file of a model repository as the hub lists it.
struct HubFile {
    QString path;
    qint64 size = -1;
    // Lower-case hex SHA-256 the hub announces for large (LFS) files; empty otherwise.
    QString sha256;

    friend bool operator==(const HubFile &, const HubFile &) = default;
};

class HubError : public UserFacingError {
public:
    enum class Kind {
        Offline,
        Unreachable,
        TimedOut,
        Refused,
        NotFound,
        TooLarge,
        Corrupt,
        InvalidListing,
        UnsafePath
    };

    HubError(Kind kind, QString detail = {});
    Kind kind() const { return m_kind; }
    // What went wrong in technical terms, for the logs.
    const QString &detail() const { return m_detail; }

private:
    Kind m_kind;
    QString m_detail;
};

// Downloads model repositories from a hub-compatible HTTP service: the tree
// listing at "/api/models/<repo>/tree/<revision>" and files at
// "/<repo>/resolve/<revision>/<path>". Every file goes to a temporary file
// first, is capped in size, checked against the SHA-256 the hub announces and
// only then moved into place, so a failure never leaves a partial file where
// a complete one is expected. Lives on the thread that creates it.
class HubClient {
public:
    struct Options {
        qint64 maxFileBytes = qint64(8) * 1024 * 1024 * 1024;
        // Per page of a listing; a listing has at most so many pages and
        // entries in all.
        qint64 maxListingBytes = 16 * 1024 * 1024;
        int maxListingPages = 100;
        qsizetype maxListingEntries = 100000;
        std::chrono::milliseconds timeout{60000};
    };

    // The endpoint from "HF_ENDPOINT", else the public hub.
    static QUrl endpointFromEnvironment();
    // Whether "HF_HUB_OFFLINE" turns downloads off.
    static bool isOfflineFromEnvironment();
    // The process-wide offline switch: while on, every client refuses to
    // download, whatever the environment says. Off at start.
    static void setOffline(bool offline);
    static bool isOffline();

    // `digests` learns the digest of every file fetched and tells which kept
    // files still have the listed one; its owner shares it with whatever
    // checks the same files.
    explicit HubClient(QUrl endpoint = endpointFromEnvironment(), VerifiedFileDigests digests = {});
    HubClient(QUrl endpoint, Options options, VerifiedFileDigests digests = {});

    const QUrl &endpoint() const { return m_endpoint; }

    QCoro::Task<QList<HubFile>> listFiles(QString repository, QString revision, CancellationToken token = {});
    // The listing's entry for `path`; NotFound when the revision has none.
    QCoro::Task<HubFile> listedFile(QString repository, QString revision, QString path, CancellationToken token = {});

    // Downloads `file` to `destination`, reporting bytes received.
    QCoro::Task<void> downloadFile(QString repository, QString revision, HubFile file, QString destination,
                                   std::function<void(qint64)> onBytes = {}, CancellationToken token = {});

    // Downloads every listed file that `wanted` accepts (all when unset) below
    // `directory`, keeping the repository's folders; files already there with
    // the listed size (and the listed digest, checked once per version of the
    // file) are kept. Progress is the fraction of listed bytes.
    // Gives the files of the repository that were wanted.
    QCoro::Task<QList<HubFile>> downloadRepository(QString repository, QString revision, QString directory,
                                                   std::function<bool(const HubFile &)> wanted = {},
                                                   std::function<void(double)> onProgress = {},
                                                   CancellationToken token = {});

private:
    QUrl url(const QString &path) const;
    void ensureOnline() const;

    QUrl m_endpoint;
    Options m_options;
    HttpClient m_http;
    VerifiedFileDigests m_digests;
};

} // namespace vrell
