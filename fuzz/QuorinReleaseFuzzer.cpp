/*
 * Puts one input through two readers in turn: first as a release trust document, then as a
 * download manifest verified against a trust built here by hand. The halves share only the input
 * bytes, so a refusal in the first still lets the second run. Two exception types count as
 * ordinary refusals; any other leaves the function.
 */
#include "FuzzInput.h"
#include "Integrations/QuorinDeskRelease.h"
#include "JsonReader.h"

using namespace vrell;

// A release trust document or a signed download manifest as it arrives:
// read strictly, never trusted without the pinned key's signature.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    std::optional<QuorinDeskRelease::Trust> trust;
    try {
        trust = QuorinDeskRelease::trust(input);
    } catch (const QuorinDeskReleaseError &) {
    } catch (const JsonDecodeError &) {
    }
    // Still empty when trust() threw, so these promises are checked only for a document it
    // accepted.
    if (trust) {
        fuzz::require(trust->manifestURL.toString() == trust->origin + QStringLiteral("/downloads.signed.json"),
                      "the manifest lies at the trusted origin");
        fuzz::require(!trust->keys.isEmpty() && trust->keys.size() <= 8, "one to eight keys are trusted");
    }

    QuorinDeskRelease::Trust pinned;
    pinned.origin = QStringLiteral("https://downloads.quorin.example");
    // Built by the same rule the first half demands of a parsed document: origin plus the fixed
    // path.
    pinned.manifestURL = QUrl(pinned.origin + QStringLiteral("/downloads.signed.json"));
    pinned.version = QStringLiteral("0.1.0");
    pinned.versionPolicy = QuorinDeskRelease::VersionPolicy::Minimum;
    pinned.keys.insert(QStringLiteral("k"), QuorinDeskRelease::PublicKey{});
    pinned.publishers.insert(QStringLiteral("darwin-arm64"),
                             {QStringLiteral("apple-team"), QStringLiteral("AB12CD34EF")});
    pinned.systems.insert(QStringLiteral("darwin-arm64"), QStringLiteral("14.0"));
    try {
        // The time is a fixed instant, not the current clock, so it cannot make a replayed input
        // behave differently.
        const auto offer = QuorinDeskRelease::verify(input, pinned, QStringLiteral("darwin-arm64"),
                                                     QDateTime::fromMSecsSinceEpoch(1780000000000, Qt::UTC));
        fuzz::require(!offer, "nothing is offered without a signature of the pinned key");
    } catch (const QuorinDeskReleaseError &) {
    } catch (const JsonDecodeError &) {
    }
    return 0;
}
