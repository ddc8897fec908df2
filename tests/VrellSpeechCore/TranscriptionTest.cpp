/*
 * Fixes the JSON form of transcripts and the comparison rules of the small value types around
 * them. Encoding and decoding must give back equal values; the decoder forgives unknown keys and
 * an absent or null language, but throws JsonDecodeError when a required key is missing or has the
 * wrong type. The remaining tests cover how live text is joined and how modes and states are
 * parsed and compared.
 */
#include "Transcription.h"
#include "JsonReader.h"
#include "RecognitionMode.h"
#include "TranscriberError.h"
#include "TranscriberState.h"

#include <QJsonDocument>
#include <gtest/gtest.h>
#include <limits>

using namespace vrell;

namespace {

// The numbers (0.875, 2.5, 0.125 and so on) are exact in binary, so round trips can be compared
// with plain equality. The language is left unset for tests that need it absent.
Transcription sample()
{
    Transcription transcription;
    transcription.text = QStringLiteral("Hello world");
    transcription.confidence = 0.875f;
    transcription.audioDuration = 2.5;
    transcription.processingTime = 0.125;
    transcription.segments = {{QStringLiteral("Hello"), 0.0, 0.5, QStringLiteral("word")},
                              {QStringLiteral("world"), 0.5, 1.25, QStringLiteral("word")}};
    return transcription;
}

// Text that is not a JSON object gives an empty object and no error, so a new literal must be well
// formed for its refusal to prove the intended point.
QJsonObject parsed(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

TEST(TranscriptionJson, RoundTripsAndWritesLanguageOnlyWhenPresent)
{
    Transcription original = sample();
    const QJsonObject withoutLanguage = original.toJson();
    EXPECT_FALSE(withoutLanguage.contains("languageCode"));
    // QJsonObject returns its keys sorted, so this list is alphabetical and says nothing about the
    // order of writing.
    EXPECT_EQ(withoutLanguage.keys(),
              (QStringList{"audioDuration", "confidence", "processingTime", "segments", "text"}));

    original.languageCode = QStringLiteral("de");
    const Transcription decoded = Transcription::fromJsonBytes(original.toJsonBytes());
    EXPECT_EQ(decoded.text, original.text);
    EXPECT_EQ(decoded.confidence, original.confidence);
    EXPECT_EQ(decoded.audioDuration, original.audioDuration);
    EXPECT_EQ(decoded.processingTime, original.processingTime);
    EXPECT_EQ(decoded.segments, original.segments);
    EXPECT_EQ(decoded.languageCode, QStringLiteral("de"));

    Transcription empty = sample();
    empty.segments.clear();
    // The decoder refuses a document without "segments", so leaving out an empty list would make
    // the output unreadable to fromJson.
    EXPECT_TRUE(empty.toJson().value("segments").isArray()) << "an empty list is still written";
}

TEST(TranscriptionJson, AcceptsNullOrMissingLanguageAndIgnoresUnknownKeys)
{
    const Transcription nullLanguage = Transcription::fromJson(parsed(
        R"({"text":"a","confidence":1,"audioDuration":1,"processingTime":0,"segments":[],"languageCode":null,"model":"x"})"));
    EXPECT_EQ(nullLanguage.languageCode, std::nullopt);
    EXPECT_TRUE(nullLanguage.segments.isEmpty());

    const Transcription noLanguage = Transcription::fromJson(parsed(
        R"({"text":"a","confidence":0.5,"audioDuration":1,"processingTime":0,"segments":[{"text":"a","start":0,"end":1,"granularity":"segment","extra":1}]})"));
    EXPECT_EQ(noLanguage.languageCode, std::nullopt);
    ASSERT_EQ(noLanguage.segments.size(), 1);
    EXPECT_EQ(noLanguage.segments[0].granularity, "segment");
}

TEST(TranscriptionJson, RefusesIncompleteOrMistypedDocuments)
{
    // Each entry departs from a valid document in one place: a missing key, a wrong type, or a
    // segment that lacks its granularity or is no object. Null is refused for "segments" although
    // it is accepted for "languageCode".
    const char *const refused[] = {
        R"({"text":"a","confidence":1,"audioDuration":1,"processingTime":0})",
        R"({"text":"a","confidence":1,"audioDuration":1,"processingTime":0,"segments":null})",
        R"({"confidence":1,"audioDuration":1,"processingTime":0,"segments":[]})",
        R"({"text":"a","audioDuration":1,"processingTime":0,"segments":[]})",
        R"({"text":"a","confidence":1,"processingTime":0,"segments":[]})",
        R"({"text":"a","confidence":1,"audioDuration":1,"segments":[]})",
        R"({"text":1,"confidence":1,"audioDuration":1,"processingTime":0,"segments":[]})",
        R"({"text":"a","confidence":"high","audioDuration":1,"processingTime":0,"segments":[]})",
        R"({"text":"a","confidence":1,"audioDuration":1,"processingTime":0,"segments":[],"languageCode":7})",
        R"({"text":"a","confidence":1,"audioDuration":1,"processingTime":0,"segments":[{"text":"a","start":0,"end":1}]})",
        R"({"text":"a","confidence":1,"audioDuration":1,"processingTime":0,"segments":["a"]})",
    };
    for (const char *json : refused)
        EXPECT_THROW(Transcription::fromJson(parsed(json)), JsonDecodeError) << json;
    // Valid JSON, but an array at the top level instead of an object.
    EXPECT_THROW(Transcription::fromJsonBytes("[]"), JsonDecodeError);
}

TEST(TranscriptionJson, ConfidenceMustFitAFloat)
{
    // The number is spliced in as text because the confidence field is a float and could not hold
    // these values for toJson to write.
    const auto withConfidence = [](const char *confidence) {
        return QByteArray(R"({"text":"a","audioDuration":1,"processingTime":0,"segments":[],"confidence":)")
            + confidence + "}";
    };
    // The largest float is about 3.4028e38, so 3.5e38 lies just above it. The last value is the
    // largest double: it parses as a finite number and overflows only when narrowed.
    for (const char *confidence : {"1e39", "-1e39", "3.5e38", "1.7976931348623157e308"})
        EXPECT_THROW(Transcription::fromJsonBytes(withConfidence(confidence)), JsonDecodeError) << confidence;

    // The limits themselves are in range and must come back exactly; the smallest denormal must
    // not turn into zero. Encoding the decoded value again has to give the same bytes.
    for (const float confidence : {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                                   std::numeric_limits<float>::denorm_min(), 0.875f}) {
        Transcription original = sample();
        original.confidence = confidence;
        const Transcription decoded = Transcription::fromJsonBytes(original.toJsonBytes());
        EXPECT_EQ(decoded.confidence, confidence);
        EXPECT_EQ(decoded.toJsonBytes(), original.toJsonBytes());
    }
}

TEST(LiveTranscript, JoinsConfirmedAndVolatileText)
{
    const struct {
        const char *confirmed;
        const char *volatileText;
        // The joining space appears only between two non-empty parts. Nothing is trimmed: an empty
        // confirmed part with two spaces of volatile text stays two spaces, not three.
        const char *full;
    } cases[] = {
        {"a", "b", "a b"}, {"a", "", "a"}, {"", "b", "b"}, {"", "  ", "  "}, {"", "", ""},
    };
    for (const auto &testCase : cases)
        EXPECT_EQ((LiveTranscript{testCase.confirmed, testCase.volatileText}.full()), QString(testCase.full));

    const LiveTranscript preview{QStringLiteral("one"), QStringLiteral("two")};
    EXPECT_EQ(LiveTranscript::fromJson(preview.toJson()), preview);
    // Both parts are required, even when one would be empty.
    EXPECT_THROW(LiveTranscript::fromJson(parsed(R"({"confirmed":"x"})")), JsonDecodeError);
}

TEST(TranscriberContract, ModesStatesAndTheSharedError)
{
    EXPECT_EQ(RecognitionModes::fromRawValue("fast"), RecognitionMode::Fast);
    EXPECT_EQ(RecognitionModes::fromRawValue("multilingual"), RecognitionMode::Multilingual);
    // Parsing is exact: no case folding, no trimming, and no fallback to a default mode for
    // unknown text.
    for (const char *unknown : {"Fast", "FAST", " fast", "", "parakeet"})
        EXPECT_EQ(RecognitionModes::fromRawValue(unknown), std::nullopt) << unknown;
    // The order of allCases is part of the contract, with Fast first.
    EXPECT_EQ(RecognitionModes::allCases[0], RecognitionMode::Fast);
    EXPECT_EQ(RecognitionModes::rawValue(RecognitionModes::allCases[1]), "multilingual");

    // States are equal only when both the kind and its payload match, so a change in progress or
    // in the failure message counts as a new state.
    EXPECT_EQ(TranscriberState::downloading(0.5), TranscriberState::downloading(0.5));
    EXPECT_NE(TranscriberState::downloading(0.5), TranscriberState::downloading(0.6));
    EXPECT_NE(TranscriberState::failed("a"), TranscriberState::failed("b"));
    EXPECT_EQ(TranscriberState::failed("a"), TranscriberState::failed("a"));
    EXPECT_NE(TranscriberState::loading(), TranscriberState::ready());
    EXPECT_EQ(TranscriberState(), TranscriberState::modelMissing());

    EXPECT_EQ(TranscriberError::notReady().message(), "The voice model isn't ready yet.");
}
