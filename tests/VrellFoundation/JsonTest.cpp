/*
 * Pins down how values become JSON text and come back. The writer has to give the same bytes for
 * the same value, with sorted keys, and the reader has to refuse members of the wrong type with an
 * error that names the path to them. Most writer cases are read back too, so that exact output and
 * lossless round trips are checked together. Dates as seconds from 2001 and the text form of UUIDs
 * are covered at the end.
 */
#include "JsonReader.h"
#include "JsonWriter.h"
#include "ReferenceDate.h"
#include "UuidText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace vrell;

TEST(JsonWriter, WritesStableBytes)
{
    const struct {
        QJsonValue value;
        const char *expected;
    } cases[] = {
        {QJsonValue(3.0), "3"},
        {QJsonValue(-0.25), "-0.25"},
        {QJsonValue(0.1), "0.1"},
        {QJsonValue(1e21), "1e+21"},
        {QJsonValue(qint64(9007199254740991)), "9007199254740991"},
        {QJsonValue(qint64(1777777777777777777)), "1777777777777777777"},
        {QJsonValue(std::numeric_limits<qint64>::min()), "-9223372036854775808"},
        {QJsonValue(1e17), "1e+17"},
        {QJsonValue(QStringLiteral("a/b \"q\" \\ \n\t\x01 é")), "\"a/b \\\"q\\\" \\\\ \\n\\t\\u0001 é\""},
        {QJsonObject{{"zeta", 1}, {"Alpha", true}, {"alpha", QJsonValue::Null}},
         "{\"Alpha\":true,\"alpha\":null,\"zeta\":1}"},
        {QJsonObject{{"outer", QJsonObject{{"b", 1}, {"a", QJsonArray{}}}}}, "{\"outer\":{\"a\":[],\"b\":1}}"},
        {QJsonArray{1, "two", QJsonObject{}}, "[1,\"two\",{}]"},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(JsonWriter::write(testCase.value), QByteArray(testCase.expected));
        // parseArray accepts only an array at the top, so each value is wrapped in brackets and
        // taken out again.
        EXPECT_EQ(JsonReader::parseArray("[" + QByteArray(testCase.expected) + "]").at(0), testCase.value)
            << testCase.expected;
    }
}

TEST(JsonWriter, PrettyLayoutIndentsAndKeepsKeyOrder)
{
    const QJsonObject object{{"delivery", QJsonObject{{"updatedAt", "now"}, {"dispatched", "true"}}},
                             {"a", QJsonArray{1}}};
    // The layout indents by two spaces, puts a space on both sides of the colon and ends without a
    // newline.
    EXPECT_EQ(JsonWriter::write(object, JsonWriter::Layout::Pretty),
              QByteArray("{\n  \"a\" : [\n    1\n  ],\n  \"delivery\" : {\n    \"dispatched\" : \"true\",\n    "
                         "\"updatedAt\" : \"now\"\n  }\n}"));
}

TEST(JsonWriter, RefusesNumbersJsonCannotHold)
{
    // JSON has no notation for NaN or infinity, so the writer throws instead of writing something
    // a reader would reject.
    EXPECT_THROW(JsonWriter::write(QJsonArray{std::nan("")}), std::invalid_argument);
    EXPECT_THROW(JsonWriter::write(QJsonArray{INFINITY}), std::invalid_argument);
}

TEST(JsonWriter, KeepsTextWithLoneSurrogatesLossless)
{
    const struct {
        QString text;
        const char *expected;
    } cases[] = {
        {QString(QChar(0xD800)), "[\"\\ud800\"]"},
        {QStringLiteral("a") + QChar(0xDC00) + QStringLiteral("b"), "[\"a\\udc00b\"]"},
        {QString::fromUtf16(u"\xDE00\xD83D", 2), "[\"\\ude00\\ud83d\"]"},
        {QString::fromUtf16(u"\xD83D\xD83D\xDE00", 3), "[\"\\ud83d\xf0\x9f\x98\x80\"]"},
        {QString::fromUtf16(u"\xD83D\xDE00", 2), "[\"\xf0\x9f\x98\x80\"]"},
    };
    for (const auto &testCase : cases) {
        const QByteArray written = JsonWriter::write(QJsonArray{testCase.text});
        EXPECT_EQ(written, QByteArray(testCase.expected));
        EXPECT_EQ(JsonReader::parseArray(written).at(0).toString(), testCase.text) << written.constData();
    }
}

TEST(JsonReader, ReadsRequiredAndOptionalMembersStrictly)
{
    const JsonReader reader = JsonReader::parseObject(
        R"({"name":"x","count":3,"ratio":0.5,"on":true,"none":null,"list":[{"k":1}],"extra":{}})");
    EXPECT_EQ(reader.string("name"), "x");
    EXPECT_EQ(reader.integer("count"), 3);
    EXPECT_EQ(reader.number("ratio"), 0.5);
    EXPECT_TRUE(reader.boolean("on"));
    // A null member and an absent one both read as no value; a member of another type is still an
    // error, as the last refusal below shows.
    EXPECT_EQ(reader.optionalString("none"), std::nullopt);
    EXPECT_EQ(reader.optionalString("absent"), std::nullopt);
    // objects() calls the function once for each array element and collects the results.
    EXPECT_EQ(reader.objects("list", [](const JsonReader &element) { return element.integer("k"); }), QList<qint64>{1});

    const std::pair<const char *, std::function<void()>> refusals[] = {
        {"missing member", [&] { reader.string("absent"); }},
        {"number read as string", [&] { reader.string("count"); }},
        {"fraction read as integer", [&] { reader.integer("ratio"); }},
        {"Boolean read as number", [&] { reader.number("on"); }},
        {"null where required", [&] { reader.string("none"); }},
        {"array element of the wrong type",
         [&] { reader.objects("list", [](const JsonReader &element) { return element.string("k"); }); }},
        {"optional member present with the wrong type", [&] { reader.optionalBoolean("name"); }},
    };
    // Each read sits in a lambda, so it runs only here, where the exception is expected.
    for (const auto &[what, read] : refusals)
        EXPECT_THROW(read(), JsonDecodeError) << what;
}

TEST(JsonReader, ErrorsNameTheMemberPath)
{
    const JsonReader reader = JsonReader::parseObject(R"({"segments":[{"text":"a"},{"text":5}]})");
    try {
        reader.objects("segments", [](const JsonReader &element) { return element.string("text"); });
        FAIL();
    } catch (const JsonDecodeError &error) {
        // $ is the document's root and the index counts from zero, so the second segment is [1].
        EXPECT_STREQ(error.what(), "$.segments[1].text: expected a string");
    }
}

TEST(JsonReader, RefusesDocumentsOfTheWrongShape)
{
    // Empty input, other top-level types, a cut-off object and text after the closing brace are
    // all refused.
    for (const char *bytes : {"", "[1]", "{\"a\":", "\"text\"", "{\"a\":1} trailing"})
        EXPECT_THROW(JsonReader::parseObject(bytes), JsonDecodeError) << bytes;
    EXPECT_THROW(JsonReader::parseArray("{}"), JsonDecodeError);
}

TEST(ReferenceDate, CountsSecondsFromTheStartOf2001)
{
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(ReferenceDate::secondsSinceReference(reference), 0.0);
    EXPECT_EQ(ReferenceDate::fromSecondsSinceReference(0), reference);
    const QDateTime later(QDate(2026, 12, 17), QTime(18, 30, 15, 250), Qt::UTC);
    // The count keeps fractions: this date is 819225015.25 seconds after the reference, and the
    // quarter second must survive the round trip.
    EXPECT_EQ(ReferenceDate::fromSecondsSinceReference(ReferenceDate::secondsSinceReference(later)), later);
    // Dates before 2001 are negative counts.
    EXPECT_EQ(ReferenceDate::fromSecondsSinceReference(-86400), reference.addDays(-1));
}

TEST(UuidText, ReadsEitherCaseAndWritesUpperCase)
{
    const auto lower = UuidText::parse(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    const auto upper = UuidText::parse(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower, upper);
    EXPECT_EQ(UuidText::format(*lower), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    // Only the bare 36-character form is accepted: braces, missing hyphens, a digit too few, a
    // letter beyond f and empty text all give no value.
    for (const char *refused : {"{0f8fad5b-d9cb-469f-a165-70867728950e}", "0f8fad5bd9cb469fa16570867728950e",
                                "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b-d9cb-469f-a165-70867728950g", ""})
        EXPECT_EQ(UuidText::parse(QString::fromLatin1(refused)), std::nullopt) << refused;
}
