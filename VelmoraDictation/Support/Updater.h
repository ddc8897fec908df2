#pragma once

#include "CancellationToken.h"
#include "UserFacingError.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

// The update feed: one small JSON document on the product site describing
// the newest release, fetched under strict rules and validated field by
// field, and the version arithmetic around it. Holds no state.
namespace vrell::Updater {

inline constexpr qint64 maximumFeedBytes = 16384;
inline constexpr qint64 supportedSchemaVersion = 1;

struct Release {
    qint64 schemaVersion = 0;
    QString version;
    QString minimumSystemVersion;
    QUrl downloadURL;

    friend bool operator==(const Release &, const Release &) = default;
};

struct SystemVersion {
    qint64 major = 0;
    qint64 minor = 0;
    qint64 patch = 0;

    friend bool operator==(const SystemVersion &, const SystemVersion &) = default;
};

class FeedError : public UserFacingError {
public:
    enum class Kind {
        InvalidResponse, // not an HTTP 200 from the feed address itself
        ResponseTooLarge, // the body passes maximumFeedBytes
        InvalidRelease, // the body is not a valid feed document
    };

    explicit FeedError(Kind kind);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The build's product site origin, scheme and host without a trailing slash.
QString defaultOrigin();
// origin + "/updates.json".
QUrl feedURL(const QString &origin = defaultOrigin());
// origin + "/downloads/velmora-vrell-" + version + the build's artefact suffix.
QString expectedDownloadURL(const QString &origin, const QString &version);

// GET the feed without redirects, cookies or cache, within 15 s of silence
// and 20 s overall, capped at maximumFeedBytes. Throws FeedError, the
// transport's HttpError (network, time-out) or CancelledError.
QCoro::Task<Release> fetchLatestRelease(QString origin = defaultOrigin(), CancellationToken token = {});

// Validates a feed body; throws FeedError (ResponseTooLarge or InvalidRelease).
Release decodeRelease(const QByteArray &body, const QString &origin = defaultOrigin());

// The running copy's version, "0.0.0" when the build has none.
QString currentVersion();

// Lenient: "v" and spaces around are ignored, a "-suffix" is dropped, parts
// that are not numbers count as 0, missing parts as 0. 1.9.0 < 1.10.0.
bool semverLess(const QString &a, const QString &b);

// Whether `system` is at least the release's minimum system version, read
// strictly (two or three parts); an unreadable minimum is never compatible.
bool isCompatible(const Release &release, const SystemVersion &system);

// The running kernel's release (6.1.0 of "6.1.0-18-amd64"): the floor a
// Linux build runs on, and present on every distribution.
SystemVersion runningSystemVersion();

} // namespace vrell::Updater
