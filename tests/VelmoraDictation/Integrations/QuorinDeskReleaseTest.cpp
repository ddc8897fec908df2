/*
 * Tests which release trust documents and signed manifests QuorinDeskRelease accepts, and how
 * QuorinDeskReleaseReader fetches a manifest. A QuorinReleaseSigner supplies a trust document and
 * manifests signed with the matching key, so a test can start from input that passes and spoil one
 * part of it. Data goes from the trust document to a Trust, then from manifest, Trust, target and
 * clock to an offer, or to an error whose Kind is compared with a table. The fetch tests run apart
 * from this, over TLS from a loopback server, and change Qt's process-wide default TLS
 * configuration, which has to be put back after each test.
 */
#include "Integrations/QuorinDeskRelease.h"
#include "HttpClient.h"
#include "Integrations/QuorinDeskReleaseReader.h"
#include "JsonReader.h"
#include "LoopbackHttpServer.h"
#include "QuorinReleaseSigner.h"
#include "RunBlocking.h"
#include "ThrowawayCertificateAuthority.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSslConfiguration>
#include <gtest/gtest.h>

namespace vrell {
namespace {

using testing::QuorinReleaseSigner;
using Kind = QuorinDeskReleaseError::Kind;
using Reply = testing::LoopbackHttpServer::Reply;

// The clock is a fixed value passed to verify, so the validity windows below come out the same on
// every run. Cases that turn on a single millisecond could not be written against the real time.
const QDateTime now = QDateTime::fromMSecsSinceEpoch(1780000000000, Qt::UTC);
const QString darwin = QStringLiteral("darwin-arm64");

// Turns a thrown release error into a value that a table can compare: nullopt means the call
// returned normally. Other exception types, such as JsonDecodeError, pass through and fail the
// test, so a refusal of the wrong sort is not mistaken for the expected one.
template <typename F> std::optional<Kind> releaseFailure(F &&call)
{
    try {
        call();
        return std::nullopt;
    } catch (const QuorinDeskReleaseError &error) {
        return error.kind();
    }
}

class QuorinDeskReleaseTest : public ::testing::Test {
protected:
    // Parses the signer's own trust document, after an optional change to its release object. The
    // result is dereferenced unchecked, so the change must leave a release that is neither null
    // nor refused; a refused one throws out of the helper into the test.
    QuorinDeskRelease::Trust trustWith(const std::function<void(QJsonObject &)> &change = {}) const
    {
        QJsonObject release = signer.release();
        if (change)
            change(release);
        return *QuorinDeskRelease::trust(QuorinReleaseSigner::trustDocument(release));
    }

    // Discards the parsed Trust and reports just the refusal, so one table can hold both accepted
    // and refused documents.
    std::optional<Kind> trustFailure(const QJsonObject &release) const
    {
        return releaseFailure([&] { QuorinDeskRelease::trust(QuorinReleaseSigner::trustDocument(release)); });
    }

    // GoogleTest builds a new fixture for each test, so each test has its own signer. Trust and
    // manifest must come from the same one, or the signature does not verify.
    QuorinReleaseSigner signer;
};

// Separates "no release" from "bad release": a null release gives an empty result and no
// exception, while a broken one throws. The data bundled with the build must also be in the empty
// state, so embedding a real release makes this test fail.
TEST_F(QuorinDeskReleaseTest, NullReleaseTrustsNothingAndTheDefaultBuildEmbedsIt)
{
    EXPECT_FALSE(QuorinDeskRelease::trust(QuorinReleaseSigner::trustDocument(QJsonValue::Null)));
    EXPECT_FALSE(QuorinDeskRelease::trust(QuorinDeskBundledRelease::data()));

    const QuorinDeskRelease::Trust trust = trustWith();
    EXPECT_EQ(trust.origin, QuorinReleaseSigner::origin);
    // The manifest address is the origin plus a fixed file name; the mutation table below shows
    // that another path on the same origin is refused.
    EXPECT_EQ(trust.manifestURL, QUrl(QuorinReleaseSigner::origin + QStringLiteral("/downloads.signed.json")));
    EXPECT_EQ(trust.versionPolicy, QuorinDeskRelease::VersionPolicy::Minimum);
    EXPECT_EQ(trust.keys.keys(), QStringList{QuorinReleaseSigner::keyId});
    EXPECT_EQ(trust.publishers.value(darwin),
              (QuorinDeskRelease::Publisher{QStringLiteral("apple-team"), QuorinReleaseSigner::teamId}));
    EXPECT_EQ(trust.systems.value(darwin), QStringLiteral("14.0"));
}

TEST_F(QuorinDeskReleaseTest, TrustDocumentMutationsAreRefused)
{
    // Works on a copy of the valid release, so the cases do not affect each other. An undefined
    // value stands for removing the key, which lets the same helper make missing-key cases.
    const auto changed = [this](const QString &key, const QJsonValue &value) {
        QJsonObject release = signer.release();
        if (value.isUndefined())
            release.remove(key);
        else
            release.insert(key, value);
        return release;
    };
    // Moves manifestUrl along with the origin. If it stayed behind, each bad origin would also be
    // a mismatch between the two fields, and the case would pass without the origin rule being
    // tested.
    const auto withOrigin = [&](const QString &origin) {
        QJsonObject release = changed(QStringLiteral("origin"), origin);
        release.insert(QStringLiteral("manifestUrl"), origin + QStringLiteral("/downloads.signed.json"));
        return release;
    };
    // All nine entries hold the same good key under different ids, key-0 to key-8, so it is their
    // number that gets the document refused and not the content of an entry.
    QJsonObject nineKeys;
    for (int index = 0; index < 9; ++index)
        nineKeys.insert(QStringLiteral("key-%1").arg(index), signer.publicKeyPem());
    const QJsonObject windowsPublisher{{QStringLiteral("kind"), QStringLiteral("windows-certificate-sha256")},
                                       {QStringLiteral("id"), QString(64, QLatin1Char('b'))}};
    const QJsonObject macPublisher{{QStringLiteral("kind"), QStringLiteral("apple-team")},
                                   {QStringLiteral("id"), QuorinReleaseSigner::teamId}};
    // Replaces both maps together because they must name the same targets. A case can then break
    // that match on purpose, as "publishers differ from systems" does by giving a publisher for
    // win32-x64 but no system version for it.
    const auto systems = [&](const QJsonObject &systemEntries, const QJsonObject &publishers) {
        QJsonObject release = changed(QStringLiteral("systems"), systemEntries);
        release.insert(QStringLiteral("publishers"), publishers);
        return release;
    };
    // Keeps each character of the key text but the line breaks, to show that the layout of the
    // text counts and not just the encoded key.
    QString pemWithoutBreak = signer.publicKeyPem();
    pemWithoutBreak.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Builds 44 bytes, a 12-byte prefix and 32 bytes of filler, and wraps them in the usual header
    // and footer with line breaks. The text around the key is therefore in order, and the refusal
    // has to come from what the key data says.
    QByteArray wrongAlgorithm = QByteArray::fromHex("302a300506032b6571032100") + QByteArray(32, 'k');
    const QString wrongAlgorithmPem = QStringLiteral("-----BEGIN PUBLIC KEY-----\n%1\n-----END PUBLIC KEY-----")
                                          .arg(QString::fromLatin1(wrongAlgorithm.toBase64()));

    // An expected value of nullopt means the document must be accepted. The name is printed when a
    // row fails, since the loop alone would not tell which one it was.
    struct Case {
        const char *name;
        QJsonObject release;
        std::optional<Kind> expected;
    };
    // Accepted rows sit beside refused ones to mark where each rule ends: system version 14 passes
    // and 13.9 does not, CRLF line ends in a key pass and spaces do not, a missing versionPolicy
    // passes and an unknown one does not. The origin rows vary the text of the address, so the
    // trailing slash row yields a manifestUrl with a double slash before the file name and is
    // still refused for its origin.
    const Case cases[] = {
        {"as signed", signer.release(), std::nullopt},
        {"exact policy", changed(QStringLiteral("versionPolicy"), QStringLiteral("exact")), std::nullopt},
        {"no policy", changed(QStringLiteral("versionPolicy"), QJsonValue::Undefined), std::nullopt},
        {"CRLF key text",
         changed(QStringLiteral("trustedKeys"),
                 QJsonObject{{QStringLiteral("k"),
                              signer.publicKeyPem().replace(QStringLiteral("\n"), QStringLiteral("\r\n"))}}),
         std::nullopt},
        {"other policy", changed(QStringLiteral("versionPolicy"), QStringLiteral("latest")), Kind::Untrusted},
        {"extra key", changed(QStringLiteral("channel"), QStringLiteral("stable")), Kind::Untrusted},
        {"missing key", changed(QStringLiteral("version"), QJsonValue::Undefined), Kind::Untrusted},
        {"upper-case host", withOrigin(QStringLiteral("https://Downloads.quorin.example")), Kind::Untrusted},
        {"trailing slash", withOrigin(QStringLiteral("https://downloads.quorin.example/")), Kind::Untrusted},
        {"port", withOrigin(QStringLiteral("https://downloads.quorin.example:8443")), Kind::Untrusted},
        {"localhost", withOrigin(QStringLiteral("https://localhost")), Kind::Untrusted},
        {"numeric host", withOrigin(QStringLiteral("https://10.0.0.1")), Kind::Untrusted},
        {"plain http", withOrigin(QStringLiteral("http://downloads.quorin.example")), Kind::Untrusted},
        {"manifest elsewhere",
         changed(QStringLiteral("manifestUrl"), QuorinReleaseSigner::origin + QStringLiteral("/other.json")),
         Kind::Untrusted},
        {"two-part version", changed(QStringLiteral("version"), QStringLiteral("0.1")), Kind::Untrusted},
        {"nine keys", changed(QStringLiteral("trustedKeys"), nineKeys), Kind::Untrusted},
        {"no keys", changed(QStringLiteral("trustedKeys"), QJsonObject{}), Kind::Untrusted},
        {"bad key id",
         changed(QStringLiteral("trustedKeys"), QJsonObject{{QStringLiteral("a b"), signer.publicKeyPem()}}),
         Kind::Untrusted},
        {"key on one line", changed(QStringLiteral("trustedKeys"), QJsonObject{{QStringLiteral("k"), pemWithoutBreak}}),
         Kind::Untrusted},
        {"not Ed25519", changed(QStringLiteral("trustedKeys"), QJsonObject{{QStringLiteral("k"), wrongAlgorithmPem}}),
         Kind::Untrusted},
        {"macOS 13.9", systems({{darwin, QStringLiteral("13.9")}}, {{darwin, macPublisher}}), Kind::Untrusted},
        {"macOS 14", systems({{darwin, QStringLiteral("14")}}, {{darwin, macPublisher}}), std::nullopt},
        {"Windows 10",
         systems({{QStringLiteral("win32-x64"), QStringLiteral("10")}},
                 {{QStringLiteral("win32-x64"), windowsPublisher}}),
         std::nullopt},
        {"unknown target",
         systems({{QStringLiteral("linux-x64"), QStringLiteral("1")}},
                 {{QStringLiteral("linux-x64"), windowsPublisher}}),
         Kind::Untrusted},
        {"publishers differ from systems",
         systems({{darwin, QStringLiteral("14.0")}},
                 {{darwin, macPublisher}, {QStringLiteral("win32-x64"), windowsPublisher}}),
         Kind::Untrusted},
        {"Windows publisher for a Mac", systems({{darwin, QStringLiteral("14.0")}}, {{darwin, windowsPublisher}}),
         Kind::Untrusted},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(trustFailure(testCase.release), testCase.expected) << testCase.name;

    // 65,537 spaces are no JSON document, yet the answer is TooLarge and not a decode error, so
    // the size is checked before the text is parsed.
    EXPECT_EQ(releaseFailure([] { QuorinDeskRelease::trust(QByteArray(65537, ' ')); }), Kind::TooLarge);
    // Broken JSON surfaces as the JSON reader's own exception, not as a release error, so callers
    // of trust have two exception types to deal with.
    EXPECT_THROW(QuorinDeskRelease::trust("{\"schemaVersion\":"), JsonDecodeError);
    // A null release alone is accepted as "nothing trusted", but an unknown key beside it is
    // refused. The check of the top-level keys must not be skipped because the release is null.
    EXPECT_EQ(releaseFailure([] { QuorinDeskRelease::trust("{\"schemaVersion\":1,\"release\":null,\"x\":1}"); }),
              Kind::Untrusted);
}

// Pins the exact bytes that get signed. Signer and verifier each have to arrive at the same text,
// so a change in key order, spacing or number format would make signatures over the old text fail.
TEST_F(QuorinDeskReleaseTest, SignedMessageIsTheCanonicalPayload)
{
    // The keys are given out of order at both levels, with a size of 2^32 and a time in
    // milliseconds, both held as doubles. These are the values where a formatter could fall into
    // exponent notation or overflow 32 bits.
    const QJsonObject payload{{QStringLiteral("version"), QStringLiteral("0.2.0")},
                              {QStringLiteral("artifacts"),
                               QJsonArray{QJsonObject{{QStringLiteral("url"), QStringLiteral("https://a.example/b")},
                                                      {QStringLiteral("size"), 4294967296.0}}}},
                              {QStringLiteral("issuedAt"), 1780000000000.0},
                              {QStringLiteral("product"), QStringLiteral("quorin-desk")}};
    // Expected are sorted keys at the outer and the inner level, no white space, slashes left
    // unescaped, and whole numbers as plain digits: 4294967296.0 becomes 4294967296.
    EXPECT_EQ(QuorinDeskRelease::signedMessage(payload),
              QByteArray(R"({"artifacts":[{"size":4294967296,"url":"https://a.example/b"}],)"
                         R"("issuedAt":1780000000000,"product":"quorin-desk","version":"0.2.0"})"));
}

// Follows a good manifest through to the offer, then checks that neither the layout of the text
// nor a target without artifacts is treated as an error.
TEST_F(QuorinDeskReleaseTest, GenuineManifestGivesTheDiskImageOffer)
{
    const auto offer = QuorinDeskRelease::verify(
        signer.manifest(QuorinReleaseSigner::payload(QStringLiteral("0.2.0"), now)), trustWith(), darwin, now);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->version, QStringLiteral("0.2.0"));
    EXPECT_EQ(offer->target, darwin);
    // The payload lists a disk image and a zip for this target. The offer must carry the disk
    // image, with the digest and size that belong to it.
    EXPECT_EQ(offer->url,
              QUrl(QuorinReleaseSigner::origin + QStringLiteral("/downloads/Quorin-Desk-0.2.0-mac-arm64.dmg")));
    EXPECT_EQ(offer->sha256, QString(64, QLatin1Char('a')));
    EXPECT_EQ(offer->size, 123456789);
    EXPECT_EQ(offer->minimumSystemVersion, QStringLiteral("14.0"));

    // Key order and white space of the payload as it arrives do not matter.
    const QJsonObject payload = QuorinReleaseSigner::payload(QStringLiteral("0.2.0"), now);
    // The signature is made over the canonical message, while the payload is embedded indented and
    // the outer keys come in another order. This verifies only if the message is rebuilt from the
    // parsed values and not taken from the received bytes. It also shows that a schemaVersion
    // written as 1.0 counts as 1.
    QByteArray reordered = "{\n  \"signature\" : \"" + signer.sign(QuorinDeskRelease::signedMessage(payload)).toLatin1()
        + "\",\n \"payload\" : " + QJsonDocument(payload).toJson(QJsonDocument::Indented) + ", \"keyId\":\""
        + QuorinReleaseSigner::keyId.toLatin1() + "\", \"schemaVersion\" : 1.0}";
    EXPECT_TRUE(QuorinDeskRelease::verify(reordered, trustWith(), darwin, now));

    // A manifest for other targets only is genuine but offers nothing.
    EXPECT_FALSE(QuorinDeskRelease::verify(signer.manifest(payload), trustWith(), QStringLiteral("darwin-x64"), now));
}

// Each table row is signed with the trusted key after its change, so its signature is good and the
// refusal must come from the rules on the content. The signature itself is tested after the table.
TEST_F(QuorinDeskReleaseTest, ManifestMutationsAreRefused)
{
    const QJsonObject base = QuorinReleaseSigner::payload(QStringLiteral("0.2.0"), now);
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // Copies the valid payload and sets one key, which replaces a known field or adds an unknown
    // one such as "notes".
    const auto with = [&](const QString &key, const QJsonValue &value) {
        QJsonObject payload = base;
        payload.insert(key, value);
        return payload;
    };
    // Sets both ends of the validity window together, in milliseconds. JSON numbers are doubles
    // here; values of this size are well below 2^53, so a step of one millisecond is kept exactly.
    const auto window = [&](qint64 issued, qint64 expires) {
        QJsonObject payload = with(QStringLiteral("issuedAt"), double(issued));
        payload.insert(QStringLiteral("expiresAt"), double(expires));
        return payload;
    };
    const auto artifacts = [&](const QJsonArray &list) { return with(QStringLiteral("artifacts"), list); };
    // Relies on the signer listing the disk image first and the zip second. If that order changed,
    // the rows that alter or drop one of them would test the wrong artifact.
    const QJsonArray pair = base.value(QStringLiteral("artifacts")).toArray();
    const QJsonObject dmg = pair[0].toObject();
    const QJsonObject zip = pair[1].toObject();
    // Takes the artifact by value, so the change stays in the returned copy and the shared disk
    // image and zip objects remain good for the other rows.
    const auto artifactWith = [](QJsonObject artifact, const QString &key, const QJsonValue &value) {
        artifact.insert(key, value);
        return artifact;
    };
    const QJsonObject windows = QuorinReleaseSigner::artifact(QStringLiteral("win32-x64"),
                                                              QStringLiteral("Quorin-Desk-0.2.0-win-x64.exe"));

    struct Case {
        const char *name;
        QJsonObject payload;
        std::optional<Kind> expected;
    };
    // The time limits are traced on both sides. An issue time may lie up to 300,000 ms ahead of
    // the clock, and one more is refused. An expiry equal to the clock already counts as expired.
    // The window may span 2,678,400,000 ms, which is 31 times 86,400,000; from now - 1000 to now -
    // 999 + 2,678,400,000 is one millisecond more. In "issued after expiry" both times are
    // acceptable alone, so it is their order that fails. A size may be 1 byte short of nothing
    // special: 2^32 itself passes, 0 and 2^32 + 1 do not.
    const Case cases[] = {
        {"issued 300,000 ms ahead", window(nowMs + 300000, nowMs + 3600000), std::nullopt},
        {"issued 300,001 ms ahead", window(nowMs + 300001, nowMs + 3600000), Kind::Untrusted},
        {"expires now", window(nowMs - 1000, nowMs), Kind::Untrusted},
        {"31 days", window(nowMs - 1000, nowMs - 1000 + 2678400000), std::nullopt},
        {"31 days and 1 ms", window(nowMs - 1000, nowMs - 999 + 2678400000), Kind::Untrusted},
        {"issued after expiry", window(nowMs + 1000, nowMs + 500), Kind::Untrusted},
        {"fractional time", with(QStringLiteral("expiresAt"), double(nowMs) + 1000.5), Kind::Untrusted},
        {"time as text", with(QStringLiteral("expiresAt"), QString::number(nowMs + 1000)), Kind::Untrusted},
        {"other product", with(QStringLiteral("product"), QStringLiteral("quorin")), Kind::Untrusted},
        {"other channel", with(QStringLiteral("channel"), QStringLiteral("beta")), Kind::Untrusted},
        {"short revision", with(QStringLiteral("revision"), QString(39, QLatin1Char('0'))), Kind::Untrusted},
        {"extra payload key", with(QStringLiteral("notes"), QStringLiteral("x")), Kind::Untrusted},
        {"six artifacts", artifacts({dmg, zip, dmg, zip, dmg, zip}), Kind::Untrusted},
        {"no artifacts", artifacts({}), Kind::Untrusted},
        {"disk image without zip", artifacts({dmg}), Kind::Untrusted},
        {"repeated name", artifacts({dmg, dmg}), Kind::Untrusted},
        {"unpinned target", artifacts({dmg, zip, windows}), Kind::Untrusted},
        {"wrong url",
         artifacts({artifactWith(dmg, QStringLiteral("url"), QStringLiteral("https://evil.example/x.dmg")), zip}),
         Kind::Untrusted},
        {"other team",
         artifacts({artifactWith(dmg, QStringLiteral("publisher"),
                                 QJsonObject{{QStringLiteral("kind"), QStringLiteral("apple-team")},
                                             {QStringLiteral("id"), QStringLiteral("ZZ12CD34EF")}}),
                    zip}),
         Kind::Untrusted},
        {"size 0", artifacts({artifactWith(dmg, QStringLiteral("size"), 0), zip}), Kind::Untrusted},
        {"size 2^32", artifacts({artifactWith(dmg, QStringLiteral("size"), 4294967296.0), zip}), std::nullopt},
        {"size 2^32 + 1", artifacts({artifactWith(dmg, QStringLiteral("size"), 4294967297.0), zip}), Kind::Untrusted},
        {"upper-case digest",
         artifacts({artifactWith(dmg, QStringLiteral("sha256"), QString(64, QLatin1Char('A'))), zip}), Kind::Untrusted},
    };
    const QuorinDeskRelease::Trust trust = trustWith();
    for (const Case &testCase : cases) {
        // Signs the changed payload anew for each row. Reusing the signature of the base payload
        // would get every changed row refused for its signature and hide a missing content rule.
        EXPECT_EQ(
            releaseFailure([&] { QuorinDeskRelease::verify(signer.manifest(testCase.payload), trust, darwin, now); }),
            testCase.expected)
            << testCase.name;
    }

    // Any change of a value after signing breaks the signature.
    const QByteArray signedForBase = QuorinDeskRelease::signedMessage(base);
    // The second argument of manifest gives the message to sign in place of the payload's own, so
    // the signature covers version 0.2.0 while the payload says 0.2.1.
    EXPECT_EQ(releaseFailure([&] {
                  QuorinDeskRelease::verify(
                      signer.manifest(with(QStringLiteral("version"), QStringLiteral("0.2.1")), signedForBase), trust,
                      darwin, now);
              }),
              Kind::Untrusted);
    // The payload is the unchanged base that passes elsewhere, so the one difference is who signed
    // it. The trust holds the fixture signer's key, not this one's.
    QuorinReleaseSigner stranger;
    EXPECT_EQ(releaseFailure([&] { QuorinDeskRelease::verify(stranger.manifest(base), trust, darwin, now); }),
              Kind::Untrusted);
}

TEST_F(QuorinDeskReleaseTest, VersionPolicyDecidesWhichReleasesAreAllowed)
{
    // With the policy key removed, the trust falls back to exact, the stricter of the two
    // policies.
    const QuorinDeskRelease::Trust exact = trustWith(
        [](QJsonObject &release) { release.remove(QStringLiteral("versionPolicy")); });
    const QuorinDeskRelease::Trust minimum = trustWith();
    // Runs the whole of verify, so the answer covers the way the policy is applied there and not
    // just the comparison. Any release error counts as "not allowed", whatever its Kind.
    const auto allowed = [&](const QString &version, const QuorinDeskRelease::Trust &trust) {
        return !releaseFailure([&] {
            QuorinDeskRelease::verify(signer.manifest(QuorinReleaseSigner::payload(version, now)), trust, darwin, now);
        });
    };
    // The trusted version is 0.1.0. Exact takes that version alone, so even the newer 0.1.1 is
    // refused, while minimum takes it and anything newer but not 0.0.9.
    EXPECT_FALSE(allowed(QStringLiteral("0.1.1"), exact));
    EXPECT_TRUE(allowed(QStringLiteral("0.1.0"), exact));
    EXPECT_TRUE(allowed(QStringLiteral("0.1.1"), minimum));
    EXPECT_TRUE(allowed(QStringLiteral("0.1.0"), minimum));
    EXPECT_FALSE(allowed(QStringLiteral("0.0.9"), minimum));

    // Changes a copy of the Trust directly, since the comparison needs a trusted version of 0.9.0
    // and no signed manifest.
    QuorinDeskRelease::Trust nine = minimum;
    nine.version = QStringLiteral("0.9.0");
    // Parts compare as numbers: 10 is more than 9, although as text "0.10.0" sorts before "0.9.0".
    // Likewise 0.8.10 stays below 0.9.0, because the second part decides before the third is
    // looked at.
    EXPECT_TRUE(QuorinDeskRelease::versionAllowed(QStringLiteral("0.10.0"), nine));
    EXPECT_FALSE(QuorinDeskRelease::versionAllowed(QStringLiteral("0.8.10"), nine));
    // Read as numbers this would be 1.0.0 and pass the minimum. The leading zero makes it
    // malformed, and a malformed version is not allowed.
    EXPECT_FALSE(QuorinDeskRelease::versionAllowed(QStringLiteral("01.0.0"), nine));
    // Missing parts of a system version count as zero, so 14 and 14.0.0 compare equal.
    EXPECT_EQ(QuorinDeskRelease::systemParts(QStringLiteral("14")),
              QuorinDeskRelease::systemParts(QStringLiteral("14.0.0")));
}

TEST_F(QuorinDeskReleaseTest, ManifestSizeLimitComesBeforeParsing)
{
    const QByteArray manifest = signer.manifest(QuorinReleaseSigner::payload(QStringLiteral("0.2.0"), now));
    // Pads with trailing spaces, which JSON permits and the canonical message leaves out. The
    // manifest stays valid at exactly the limit, so the one extra byte below can fail for its size
    // alone.
    const QByteArray atLimit = manifest + QByteArray(QuorinDeskRelease::maxManifestBytes - manifest.size(), ' ');
    EXPECT_TRUE(QuorinDeskRelease::verify(atLimit, trustWith(), darwin, now));
    EXPECT_EQ(releaseFailure([&] { QuorinDeskRelease::verify(atLimit + ' ', trustWith(), darwin, now); }),
              Kind::TooLarge);
}

// The fetch over real TLS from a loopback origin whose certificate comes from
// an authority made for the test.
class QuorinDeskReleaseFetchTest : public ::testing::Test {
protected:
    // Adds the test authority to the default configuration, which is shared by the whole process,
    // so the loopback server's certificate is accepted without turning any check off.
    void SetUp() override
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificate(authority.certificate());
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
    // Puts back the configuration saved at construction. Without this, tests that run later in the
    // same process would go on accepting the throwaway authority.
    void TearDown() override { QSslConfiguration::setDefaultConfiguration(m_system); }

    QUrl manifestURL() const { return QUrl(server.baseUrl().toString() + QStringLiteral("/downloads.signed.json")); }

    // Catches refusals by the reader and nothing else. A failed connection or TLS handshake raises
    // HttpError, which escapes and fails the test instead of passing for a refusal.
    std::optional<Kind> fetchFailure(const QUrl &url)
    {
        try {
            runBlocking(QuorinDeskReleaseReader::fetch(url));
            return std::nullopt;
        } catch (const QuorinDeskReleaseError &error) {
            return error.kind();
        }
    }

    // Members are initialised in the order they are declared and before SetUp runs, so this saves
    // the configuration while it is still unchanged.
    const QSslConfiguration m_system = QSslConfiguration::defaultConfiguration();
    testing::ThrowawayCertificateAuthority authority;
    testing::LoopbackHttpServer server{authority.issue({QStringLiteral("127.0.0.1")})};
};

TEST_F(QuorinDeskReleaseFetchTest, OnlyAPlainJsonReplyOfTheRequestedDocumentIsRead)
{
    const QByteArray document = "{\"schemaVersion\":1}";
    // Builds a 200 reply with the given content type; an empty extraName means no further header.
    // The body is the same small document each time, so the headers decide the outcome.
    const auto withHeader = [&](QByteArray contentType, QByteArray extraName = {}, QByteArray extraValue = {}) {
        Reply reply = Reply::bytes(document, 200, contentType);
        if (!extraName.isEmpty())
            reply.headers.append({extraName, extraValue});
        return reply;
    };
    struct Case {
        const char *name;
        Reply reply;
        std::optional<Kind> expected;
    };
    // The media type is compared without regard to case and with parameters ignored, but as a
    // whole word, so application/jsonx fails. The redirect leads back to the same path and still
    // counts as a failure. The 32,768 spaces are accepted although they are no JSON document, so
    // fetch does not parse what it returns. One byte more is TooLarge both when the length is
    // announced and when it shows only while reading.
    const Case cases[] = {
        {"application/json", withHeader("application/json"), std::nullopt},
        {"mixed-case type with charset", withHeader("Application/JSON; charset=utf-8"), std::nullopt},
        {"identity encoding", withHeader("application/json", "Content-Encoding", "identity"), std::nullopt},
        {"application/jsonx", withHeader("application/jsonx"), Kind::Unavailable},
        {"no content type", withHeader(""), Kind::Unavailable},
        {"gzip", withHeader("application/json", "Content-Encoding", "gzip"), Kind::Unavailable},
        {"302", Reply::redirect("/downloads.signed.json"), Kind::Unavailable},
        {"404", Reply::bytes(document, 404, "application/json"), Kind::Unavailable},
        {"exactly 32,768 bytes", Reply::bytes(QByteArray(32768, ' '), 200, "application/json"), std::nullopt},
        {"32,769 bytes announced", Reply::bytes(QByteArray(32769, ' '), 200, "application/json"), Kind::TooLarge},
        {"32,769 bytes streamed", Reply::unsized(QByteArray(32769, ' '), "application/json"), Kind::TooLarge},
    };
    for (const Case &testCase : cases) {
        // Setting the route again replaces the reply of the row before, so each fetch meets its
        // own case on the same address.
        server.route("GET", QStringLiteral("/downloads.signed.json"), testCase.reply);
        EXPECT_EQ(fetchFailure(manifestURL()), testCase.expected) << testCase.name;
    }
    const auto request = server.requests().first();
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Accept-Encoding"), "identity");
    EXPECT_TRUE(request.header("Cookie").isEmpty());
}

// Both addresses lead to the running server, and the refusal must be Untrusted rather than a
// connection error. The empty request list at the end shows that the address is judged before
// anything is sent.
TEST_F(QuorinDeskReleaseFetchTest, PlainHttpOrCredentialsAreRefusedBeforeAnyRequest)
{
    QUrl plain = manifestURL();
    plain.setScheme(QStringLiteral("http"));
    EXPECT_EQ(fetchFailure(plain), Kind::Untrusted);
    QUrl withUser = manifestURL();
    withUser.setUserName(QStringLiteral("user"));
    EXPECT_EQ(fetchFailure(withUser), Kind::Untrusted);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(QuorinDeskReleaseFetchTest, CertificateErrorsAreNeverIgnored)
{
    // Takes the test authority out again, so the server's certificate no longer leads to a known
    // root. The route would answer properly, which leaves the certificate as the reason for the
    // failure.
    QSslConfiguration::setDefaultConfiguration(m_system);
    server.route("GET", QStringLiteral("/downloads.signed.json"), Reply::bytes("{}", 200, "application/json"));
    // A certificate failure is an HttpError from the transport, not one of the reader's own
    // refusals.
    EXPECT_THROW(runBlocking(QuorinDeskReleaseReader::fetch(manifestURL())), HttpError);
}

} // namespace
} // namespace vrell
