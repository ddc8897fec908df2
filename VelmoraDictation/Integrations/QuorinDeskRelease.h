#pragma once

#include "UserFacingError.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QUrl>
#include <array>
#include <optional>

namespace vrell {

// Why no verified quorinDesk download can be offered.
class QuorinDeskReleaseError : public UserFacingError {
public:
    enum class Kind { Untrusted, Unavailable, TooLarge, CheckAgain };

    static QuorinDeskReleaseError untrusted();
    static QuorinDeskReleaseError unavailable();
    static QuorinDeskReleaseError tooLarge();
    static QuorinDeskReleaseError checkAgain();

    Kind kind() const { return m_kind; }

private:
    QuorinDeskReleaseError(Kind kind, const QString &text)
        : UserFacingError(text)
        , m_kind(kind)
    {
    }

    Kind m_kind;
};

// quorinDesk's signed download manifest checked against the release trust
// built into the application. Every document is read strictly: a key that is
// not listed, a missing key or a value of the wrong form refuses it whole.
// Throws QuorinDeskReleaseError, and JsonDecodeError for a syntax error.
namespace QuorinDeskRelease {

using PublicKey = std::array<unsigned char, 32>;

enum class VersionPolicy { Exact, Minimum };

struct Publisher {
    QString kind;
    QString id;
    friend bool operator==(const Publisher &, const Publisher &) = default;
};

struct Trust {
    QString origin;
    QUrl manifestURL;
    QString version;
    VersionPolicy versionPolicy = VersionPolicy::Exact;
    QMap<QString, PublicKey> keys;
    QMap<QString, Publisher> publishers;
    QMap<QString, QString> systems;
};

struct Offer {
    QString version;
    QString target;
    QUrl url;
    QString sha256;
    qint64 size = 0;
    QString minimumSystemVersion;
    friend bool operator==(const Offer &, const Offer &) = default;
};

inline constexpr qsizetype maxTrustBytes = 65536;
inline constexpr qsizetype maxManifestBytes = 32768;

// The release targets and the file extensions each must ship, in order.
struct Target {
    QString name;
    QStringList extensions;
};
const QList<Target> &targets();

// Nothing when the document trusts no release ("release": null).
std::optional<Trust> trust(const QByteArray &document);

// The download for `target`, or nothing when the genuine manifest carries
// no disk image for it.
std::optional<Offer> verify(const QByteArray &manifest, const Trust &trust, const QString &target,
                            const QDateTime &now);

// The readers both documents are made of.
QJsonObject exact(const QJsonValue &value, const QStringList &keys);
std::optional<qint64> integer(const QJsonValue &value);
QString origin(const QJsonValue &value);
std::optional<QString> version(const QJsonValue &value);
std::optional<std::array<qint64, 3>> systemParts(const QString &text);
Publisher publisher(const QJsonValue &value, const QString &target);
PublicKey publicKey(const QJsonValue &value);
bool versionAllowed(const QString &version, const Trust &trust);

// The payload as it is signed: compact, keys sorted, "/" not escaped.
QByteArray signedMessage(const QJsonObject &payload);

} // namespace QuorinDeskRelease

// The release trust document this build embeds; by default it trusts no
// release, which leaves the installer unavailable.
namespace QuorinDeskBundledRelease {
QByteArray data();
} // namespace QuorinDeskBundledRelease

} // namespace vrell
