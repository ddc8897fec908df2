/*
 * Checks two JSON documents, the trust document built into the application and a downloaded
 * manifest, and turns them into typed values. trust() reads the first into an origin, keys,
 * publishers and minimum systems; verify() holds the second against that result and the clock, and
 * returns an offer only after the signature over the payload has passed. Both share the same
 * strict readers, which either throw or return nothing for the caller to refuse. Between calls
 * nothing is kept but constant tables and the outcome of starting libsodium.
 */
#include "QuorinDeskRelease.h"

#include "JsonReader.h"
#include "JsonWriter.h"
#include "QuorinReleasePins.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <cmath>
#include <sodium.h>

namespace vrell {

QuorinDeskReleaseError QuorinDeskReleaseError::untrusted()
{
    return {Kind::Untrusted, QStringLiteral("Vrell could not verify this quorinDesk release. Try again later.")};
}

QuorinDeskReleaseError QuorinDeskReleaseError::unavailable()
{
    return {Kind::Unavailable, QStringLiteral("A verified quorinDesk download is unavailable. Try again later.")};
}

QuorinDeskReleaseError QuorinDeskReleaseError::tooLarge()
{
    return {Kind::TooLarge, QStringLiteral("quorinDesk download information exceeded its limit.")};
}

QuorinDeskReleaseError QuorinDeskReleaseError::checkAgain()
{
    return {Kind::CheckAgain, QStringLiteral("Check for a quorinDesk installer again before opening a download.")};
}

namespace QuorinDeskRelease {
namespace {

// 2^53 - 1: up to here a double, which is how integer() receives a number, holds every whole
// number exactly.
constexpr qint64 maxSafeInteger = 9007199254740991;
// Five minutes by which an issue time may lie ahead of the local clock, so a slightly slow clock
// does not refuse a fresh manifest.
constexpr qint64 futureSkewMs = 300000;
// 31 days, the longest span allowed between issue and expiry.
constexpr qint64 maxValidityMs = 2678400000;
// 4 GiB (2^32 bytes), one more than a 32-bit unsigned integer can hold, so sizes stay qint64.
constexpr qint64 maxArtifactBytes = 4294967296;
// These 12 bytes must stand before the 32 key bytes; publicKey() compares them, so 44 bytes with
// another beginning are refused.
const QByteArray ed25519Prefix = QByteArray::fromHex("302a300506032b6570032100");

// Being noreturn, this lets callers use a checked value right after the test without a return of
// their own.
[[noreturn]] void untrusted()
{
    throw QuorinDeskReleaseError::untrusted();
}

// A match anywhere in the text counts, so each pattern has to bring its own ^ and $ to cover the
// whole value.
bool matches(const QString &text, const char *pattern)
{
    const QRegularExpression expression(QString::fromLatin1(pattern));
    return expression.match(text).hasMatch();
}

const QString keyIdPattern = QStringLiteral("^[A-Za-z0-9_-]{1,64}$");

bool isKeyId(const QString &text)
{
    return QRegularExpression(keyIdPattern).match(text).hasMatch();
}

bool isMacTarget(const QString &target)
{
    return target.startsWith(QLatin1String("darwin"));
}

// The pointer leads into the static table of targets() and so stays valid; null means the name is
// unknown.
const Target *findTarget(const QString &name)
{
    for (const Target &target : targets()) {
        if (target.name == name)
            return &target;
    }
    return nullptr;
}

QString requireString(const QJsonValue &value)
{
    if (!value.isString())
        untrusted();
    return value.toString();
}

// An empty optional also differs from 1, so a missing or non-numeric value is refused like any
// other number.
void requireOne(const QJsonValue &value)
{
    if (integer(value) != 1)
        untrusted();
}

// A top-level array passes here and is refused later by exact(), which accepts objects only.
QJsonValue parse(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodeError(error.errorString());
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

// Arrays compare part by part from the left: {14, 2, 0} is below {14, 10, 0}, which a comparison
// as text would reverse.
bool below(const std::array<qint64, 3> &left, const std::array<qint64, 3> &right)
{
    return left < right;
}

// sodium_init() returns 1 when the library is already running, so only a negative result is a
// failure. The static keeps the first outcome, so a failed start is not tried again.
void ensureSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not start");
}

} // namespace

// verify() demands a file for each extension of a target that a manifest mentions, so adding an
// extension here refuses manifests without it. The extensions add up to five, which is also the
// artifact limit there.
const QList<Target> &targets()
{
    static const QList<Target> table{
        {QStringLiteral("darwin-arm64"), {QStringLiteral("dmg"), QStringLiteral("zip")}},
        {QStringLiteral("darwin-x64"), {QStringLiteral("dmg"), QStringLiteral("zip")}},
        {QStringLiteral("win32-x64"), {QStringLiteral("exe")}},
    };
    return table;
}

// Sorting both lists makes the order of keys irrelevant, while one key too many or too few still
// makes them differ.
QJsonObject exact(const QJsonValue &value, const QStringList &keys)
{
    if (!value.isObject())
        untrusted();
    const QJsonObject object = value.toObject();
    QStringList present = object.keys();
    QStringList expected = keys;
    present.sort();
    expected.sort();
    if (present != expected)
        untrusted();
    return object;
}

// 12.0 gives 12, while 12.5, -1 and the string "12" give nothing. The range is tested before the
// cast, because converting a double that does not fit into qint64 is undefined.
std::optional<qint64> integer(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < 0 || number > double(maxSafeInteger) || std::floor(number) != number)
        return std::nullopt;
    return qint64(number);
}

// The returned text has no trailing slash, which trust() and verify() rely on when they append
// their paths to it.
QString origin(const QJsonValue &value)
{
    const QString text = requireString(value);
    static const QString scheme = QStringLiteral("https://");
    const QString host = text.mid(scheme.size());
    const QUrl url(text, QUrl::StrictMode);
    // The rest after the scheme must equal the host the parser finds, so a port, a path, user
    // information or a capital letter refuses the text. Localhost and dotted IPv4 addresses are
    // refused as well.
    const bool valid = text.startsWith(scheme) && url.isValid() && url.scheme() == QLatin1String("https")
        && url.host() == host && matches(host, "^[a-z0-9.-]+$") && host != QLatin1String("localhost")
        && !matches(host, "^[0-9]+(?:\\.[0-9]+){3}$") && url.userInfo().isEmpty() && url.port() == -1 && !url.hasQuery()
        && !url.hasFragment() && url.path().isEmpty();
    if (!valid)
        untrusted();
    return text;
}

// Takes three parts of up to eight digits: 1.2.3 passes, 1.2 and 01.2.3 do not. Refusing leading
// zeros lets versionAllowed() compare an exact pin as text.
std::optional<QString> version(const QJsonValue &value)
{
    if (!value.isString()
        || !matches(value.toString(), "^(0|[1-9][0-9]{0,7})\\.(0|[1-9][0-9]{0,7})\\.(0|[1-9][0-9]{0,7})$"))
        return std::nullopt;
    return value.toString();
}

// "14" gives {14, 0, 0} and "14.2" gives {14, 2, 0}. The pattern admits at most three pieces of
// eight digits, so the loop cannot run past the array and the conversion cannot overflow.
std::optional<std::array<qint64, 3>> systemParts(const QString &text)
{
    if (!matches(text, "^(0|[1-9][0-9]{0,7})(?:\\.(0|[1-9][0-9]{0,7})){0,2}$"))
        return std::nullopt;
    std::array<qint64, 3> parts{0, 0, 0};
    const QStringList pieces = text.split(QLatin1Char('.'));
    for (qsizetype index = 0; index < pieces.size(); ++index)
        parts[size_t(index)] = pieces[index].toLongLong();
    return parts;
}

// The target decides which kind of signer is acceptable: a team identifier for the darwin targets,
// a certificate hash for the others. A well-formed publisher of the other kind is refused.
Publisher publisher(const QJsonValue &value, const QString &target)
{
    const QJsonObject object = exact(value, {QStringLiteral("kind"), QStringLiteral("id")});
    const Publisher read{requireString(object.value(QStringLiteral("kind"))),
                         requireString(object.value(QStringLiteral("id")))};
    const bool valid = isMacTarget(target)
        ? read.kind == QLatin1String("apple-team") && matches(read.id, "^[A-Z0-9]{10}$")
        : read.kind == QLatin1String("windows-certificate-sha256") && matches(read.id, "^[a-f0-9]{64}$");
    if (!valid)
        untrusted();
    return read;
}

PublicKey publicKey(const QJsonValue &value)
{
    const QString text = requireString(value);
    static const QString begin = QStringLiteral("-----BEGIN PUBLIC KEY-----");
    static const QString end = QStringLiteral("-----END PUBLIC KEY-----");
    // The length is tested first, so an oversized text never reaches the regular expression.
    if (text.toUtf8().size() > 4096
        || !matches(text, "^-----BEGIN PUBLIC KEY-----\\r?\\n[\\s\\S]+\\r?\\n-----END PUBLIC KEY-----\\s*$"))
        untrusted();
    QString body = text;
    body.remove(begin).remove(end);
    body.remove(QRegularExpression(QStringLiteral("\\s")));
    // Without the abort option Qt skips characters that are not Base64, and a damaged key could
    // still decode to something.
    const auto decoded = QByteArray::fromBase64Encoding(body.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // 12 prefix bytes and 32 key bytes make 44; the copy below relies on this size.
    if (!decoded || decoded.decoded.size() != 44 || !decoded.decoded.startsWith(ed25519Prefix))
        untrusted();
    PublicKey key{};
    std::copy(decoded.decoded.end() - 32, decoded.decoded.end(), key.begin());
    return key;
}

// With 1.4.0 pinned, Exact accepts 1.4.0 alone, while Minimum also accepts 1.10.0 and still
// refuses 1.3.9.
bool versionAllowed(const QString &candidate, const Trust &trust)
{
    if (!version(candidate) || !version(trust.version))
        return false;
    if (trust.versionPolicy == VersionPolicy::Exact)
        return candidate == trust.version;
    // Both dereferences hold a value, because a text that passed version() also fits the looser
    // pattern of systemParts().
    return !below(*systemParts(candidate), *systemParts(trust.version));
}

// The signature is checked against these rewritten bytes, not the received ones, so spacing and
// key order in the manifest do not matter. A change in the writer's output would make genuine
// signatures fail.
QByteArray signedMessage(const QJsonObject &payload)
{
    return JsonWriter::write(payload);
}

std::optional<Trust> trust(const QByteArray &document)
{
    if (document.size() > maxTrustBytes)
        throw QuorinDeskReleaseError::tooLarge();
    const QJsonObject top = exact(parse(document), {QStringLiteral("schemaVersion"), QStringLiteral("release")});
    requireOne(top.value(QStringLiteral("schemaVersion")));
    const QJsonValue releaseValue = top.value(QStringLiteral("release"));
    // A null release is a valid answer, unlike a missing "release" key, which exact() has already
    // refused.
    if (releaseValue.isNull())
        return std::nullopt;

    QStringList keys{QStringLiteral("schemaVersion"), QStringLiteral("origin"),      QStringLiteral("manifestUrl"),
                     QStringLiteral("version"),       QStringLiteral("trustedKeys"), QStringLiteral("publishers"),
                     QStringLiteral("systems")};
    // exact() knows no optional keys, so this one is expected only when present. Without it the
    // policy stays Exact.
    if (releaseValue.isObject() && releaseValue.toObject().contains(QStringLiteral("versionPolicy")))
        keys.append(QStringLiteral("versionPolicy"));
    const QJsonObject release = exact(releaseValue, keys);

    Trust read;
    if (release.contains(QStringLiteral("versionPolicy"))) {
        const QString policy = requireString(release.value(QStringLiteral("versionPolicy")));
        if (policy == QLatin1String("minimum"))
            read.versionPolicy = VersionPolicy::Minimum;
        else if (policy != QLatin1String("exact"))
            untrusted();
    }
    read.origin = origin(release.value(QStringLiteral("origin")));
    requireOne(release.value(QStringLiteral("schemaVersion")));
    const auto pinned = version(release.value(QStringLiteral("version")));
    if (!pinned)
        untrusted();
    read.version = *pinned;
    // The document has to spell out the manifest address, yet only the one derived from the origin
    // is accepted, so the two cannot point to different hosts.
    const QString manifest = read.origin + QStringLiteral("/downloads.signed.json");
    if (release.value(QStringLiteral("manifestUrl")) != manifest)
        untrusted();
    read.manifestURL = QUrl(manifest);

    const QJsonValue keysValue = release.value(QStringLiteral("trustedKeys"));
    const QJsonValue systemsValue = release.value(QStringLiteral("systems"));
    const QJsonValue publishersValue = release.value(QStringLiteral("publishers"));
    if (!keysValue.isObject() || !systemsValue.isObject() || !publishersValue.isObject())
        untrusted();
    const QJsonObject trustedKeys = keysValue.toObject();
    const QJsonObject systems = systemsValue.toObject();
    const QJsonObject publishers = publishersValue.toObject();
    QStringList publisherTargets = publishers.keys();
    QStringList systemTargets = systems.keys();
    publisherTargets.sort();
    systemTargets.sort();
    // One to eight keys are allowed, and systems and publishers must name the same targets. The
    // loop over the systems depends on that when it looks up the publisher for each one.
    if (trustedKeys.isEmpty() || trustedKeys.size() > 8 || systems.isEmpty() || publisherTargets != systemTargets)
        untrusted();
    for (auto entry = trustedKeys.begin(); entry != trustedKeys.end(); ++entry) {
        if (!isKeyId(entry.key()))
            untrusted();
        read.keys.insert(entry.key(), publicKey(entry.value()));
    }
    for (auto entry = systems.begin(); entry != systems.end(); ++entry) {
        const QString system = requireString(entry.value());
        const auto parts = systemParts(system);
        // For a darwin target the minimum system may not lie below 14: "13.6" becomes {13, 6, 0}
        // and is refused, "14" passes.
        if (!findTarget(entry.key()) || !parts || (isMacTarget(entry.key()) && below(*parts, {14, 0, 0})))
            untrusted();
        read.systems.insert(entry.key(), system);
        read.publishers.insert(entry.key(), publisher(publishers.value(entry.key()), entry.key()));
    }
    return read;
}

// Form, dates and artifacts are checked first and the signature last. The offer is filled in on
// the way but must not leave this function before the signature has passed, so an early return of
// it would break the guarantee.
std::optional<Offer> verify(const QByteArray &manifest, const Trust &trust, const QString &target, const QDateTime &now)
{
    if (manifest.size() > maxManifestBytes)
        throw QuorinDeskReleaseError::tooLarge();
    const QJsonObject top = exact(parse(manifest),
                                  {QStringLiteral("schemaVersion"), QStringLiteral("keyId"), QStringLiteral("payload"),
                                   QStringLiteral("signature")});
    requireOne(top.value(QStringLiteral("schemaVersion")));
    const QString keyId = requireString(top.value(QStringLiteral("keyId")));
    // The manifest only selects among the keys already trusted; it cannot bring its own.
    if (!isKeyId(keyId) || !trust.keys.contains(keyId))
        untrusted();
    QString signatureText = requireString(top.value(QStringLiteral("signature")));
    if (!matches(signatureText, "^[A-Za-z0-9_-]{86}$"))
        untrusted();
    // The signature comes as URL-style Base64 without padding. 64 bytes take 86 characters, so
    // restoring + and / and adding "==" gives the 88 that the standard decoder expects.
    signatureText.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    const auto signature = QByteArray::fromBase64Encoding((signatureText + QStringLiteral("==")).toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
    if (!signature || signature.decoded.size() != crypto_sign_BYTES)
        untrusted();

    const QJsonObject payload = exact(top.value(QStringLiteral("payload")),
                                      {QStringLiteral("product"), QStringLiteral("channel"), QStringLiteral("version"),
                                       QStringLiteral("revision"), QStringLiteral("issuedAt"),
                                       QStringLiteral("expiresAt"), QStringLiteral("artifacts")});
    const double nowMs = double(now.toMSecsSinceEpoch());
    const auto release = version(payload.value(QStringLiteral("version")));
    const auto issuedAt = integer(payload.value(QStringLiteral("issuedAt")));
    const auto expiresAt = integer(payload.value(QStringLiteral("expiresAt")));
    const QJsonValue revision = payload.value(QStringLiteral("revision"));
    if (payload.value(QStringLiteral("product")) != QLatin1String("quorin-desk")
        || payload.value(QStringLiteral("channel")) != QLatin1String("stable") || !release
        || !versionAllowed(*release, trust) || !revision.isString() || !matches(revision.toString(), "^[a-f0-9]{40}$")
        || !issuedAt || !expiresAt)
        untrusted();
    // Issued four minutes ahead still passes, six minutes does not, and an expiry equal to the
    // current time already counts as expired. The subtraction cannot overflow, since integer()
    // caps both values at 2^53 - 1.
    if (double(*issuedAt) > nowMs + double(futureSkewMs) || double(*expiresAt) <= nowMs || *issuedAt >= *expiresAt
        || *expiresAt - *issuedAt > maxValidityMs)
        untrusted();

    const QJsonValue artifactsValue = payload.value(QStringLiteral("artifacts"));
    const QJsonArray artifacts = artifactsValue.toArray();
    if (!artifactsValue.isArray() || artifacts.isEmpty() || artifacts.size() > 5)
        untrusted();
    QSet<QString> names;
    QMap<QString, int> counts;
    std::optional<Offer> offer;
    // Artifacts for other systems are checked just as strictly, so one bad entry refuses the whole
    // manifest.
    for (const QJsonValue &artifactValue : artifacts) {
        const QJsonObject artifact = exact(artifactValue,
                                           {QStringLiteral("target"), QStringLiteral("name"), QStringLiteral("sha256"),
                                            QStringLiteral("size"), QStringLiteral("url"),
                                            QStringLiteral("publisher")});
        const QString artifactTarget = requireString(artifact.value(QStringLiteral("target")));
        const Target *known = findTarget(artifactTarget);
        const QString name = requireString(artifact.value(QStringLiteral("name")));
        const QString sha256 = requireString(artifact.value(QStringLiteral("sha256")));
        const auto size = integer(artifact.value(QStringLiteral("size")));
        const QString url = requireString(artifact.value(QStringLiteral("url")));
        if (!known || !matches(sha256, "^[a-f0-9]{64}$") || !size || *size < 1 || *size > maxArtifactBytes)
            untrusted();

        // The file name follows from version and target: 1.2.3 for darwin-arm64 must end in
        // "-1.2.3-mac-arm64.dmg" or the same with ".zip". Each name may appear once.
        const QString label = isMacTarget(artifactTarget) ? QStringLiteral("mac") : QStringLiteral("win");
        const QString architecture = artifactTarget.section(QLatin1Char('-'), -1);
        QStringList allowed;
        for (const QString &extension : known->extensions)
            allowed.append(QStringLiteral("Quorin-Desk-%1-%2-%3.%4").arg(*release, label, architecture, extension));
        if (!allowed.contains(name) || names.contains(name))
            untrusted();
        names.insert(name);
        if (url != trust.origin + QStringLiteral("/downloads/") + name)
            untrusted();
        const Publisher signer = publisher(artifact.value(QStringLiteral("publisher")), artifactTarget);
        // The signer must equal the one pinned for this target; a target without a pin refuses the
        // manifest.
        if (!trust.publishers.contains(artifactTarget) || trust.publishers.value(artifactTarget) != signer)
            untrusted();
        ++counts[artifactTarget];

        const QUrl parsed(url, QUrl::StrictMode);
        // Only a .dmg becomes an offer, so a Windows target ends with nothing even when its
        // manifest is genuine. Names are unique, so at most one artifact gets here.
        if (artifactTarget == target && name.endsWith(QLatin1String(".dmg")) && trust.systems.contains(artifactTarget)
            && parsed.isValid())
            offer = Offer{*release, artifactTarget, parsed, sha256, *size, trust.systems.value(artifactTarget)};
    }
    // Names are unique and come from the extension list, so an equal count means each extension is
    // there. A lone .dmg for darwin-arm64 counts 1 against 2 and is refused; a target the manifest
    // leaves out is not demanded.
    for (auto count = counts.begin(); count != counts.end(); ++count) {
        if (count.value() != findTarget(count.key())->extensions.size())
            untrusted();
    }

    ensureSodium();
    const QByteArray message = signedMessage(payload);
    const PublicKey key = trust.keys.value(keyId);
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.decoded.constData()),
                                    reinterpret_cast<const unsigned char *>(message.constData()),
                                    quint64(message.size()), key.data())
        != 0)
        untrusted();
    return offer;
}

} // namespace QuorinDeskRelease

QByteArray QuorinDeskBundledRelease::data()
{
    // The length comes from sizeof, so trustDocument has to remain an array; for a pointer this
    // would give the pointer's size.
    static const QByteArray document(reinterpret_cast<const char *>(QuorinReleasePins::trustDocument),
                                     qsizetype(sizeof QuorinReleasePins::trustDocument));
    return document;
}

} // namespace vrell
