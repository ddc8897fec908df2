/*
 * Checks editing a JSON object as text, where members are located by byte offsets so that
 * everything outside an edit keeps its original layout, and checks the comparison of dotted
 * versions. Offsets belong to the exact bytes that were read, so after each edit the tests parse
 * the new text before using members again.
 */
#include "AgentIntegrations/AgentIntegrationVersion.h"
#include "AgentIntegrations/JsonObjectText.h"

#include <gtest/gtest.h>

using namespace vrell;

TEST(AgentIntegrationJsonText, FindsMembersAsWritten)
{
    // Closing braces and an escaped quote sit inside strings here, so a scanner that merely counts
    // braces would end a value too early.
    const QByteArray text = " { \"a\" : [1, {\"x\": \"}\"}] ,\"b\\u0022\":\"q\\\"}\", \"c\":-1.5e+3 }";
    const std::optional<JsonObjectText> object = JsonObjectText::read(text);
    ASSERT_TRUE(object);
    ASSERT_EQ(object->members().size(), 3u);
    const auto value = [&](size_t index) {
        const JsonObjectText::Member &member = object->members()[index];
        return text.mid(member.valueBegin, member.end - member.valueBegin);
    };
    EXPECT_EQ(object->members()[0].key, QStringLiteral("a"));
    EXPECT_EQ(value(0), QByteArrayLiteral("[1, {\"x\": \"}\"}]"));
    // Keys are compared decoded, with the escape turned into a quote, while values keep their raw
    // spelling.
    EXPECT_EQ(object->members()[1].key, QStringLiteral("b\""));
    EXPECT_EQ(value(1), QByteArrayLiteral("\"q\\\"}\""));
    EXPECT_EQ(value(2), QByteArrayLiteral("-1.5e+3"));
    EXPECT_FALSE(JsonObjectText::read("[]"));
    EXPECT_FALSE(JsonObjectText::read("\"{}\""));
}

TEST(AgentIntegrationJsonText, EditsTouchOneMemberAndItsComma)
{
    const QByteArray text = "{\"a\": 1, \"b\": 2, \"c\": 3}";
    const JsonObjectText object = *JsonObjectText::read(text);
    // Removing the first or middle member takes the comma after it, and removing the last takes
    // the comma before it, so no stray comma remains.
    EXPECT_EQ(object.withoutMember(text, object.members()[0]), QByteArrayLiteral("{\"b\": 2, \"c\": 3}"));
    EXPECT_EQ(object.withoutMember(text, object.members()[1]), QByteArrayLiteral("{\"a\": 1, \"c\": 3}"));
    EXPECT_EQ(object.withoutMember(text, object.members()[2]), QByteArrayLiteral("{\"a\": 1, \"b\": 2}"));
    EXPECT_EQ(object.withMemberAppended(text, "\"d\":4"), QByteArrayLiteral("{\"a\": 1, \"b\": 2, \"c\": 3,\"d\":4}"));
    EXPECT_EQ(JsonObjectText::withValueReplaced(text, object.members()[1], "[]"),
              QByteArrayLiteral("{\"a\": 1, \"b\": [], \"c\": 3}"));

    const QByteArray empty = "{ \n }";
    const QByteArray appended = JsonObjectText::read(empty)->withMemberAppended(empty, "\"d\":4");
    EXPECT_EQ(appended, QByteArrayLiteral("{ \n \"d\":4}"));
    const JsonObjectText one = *JsonObjectText::read(appended);
    // Appending and then removing restores the original bytes, including the blank space inside
    // the empty object.
    EXPECT_EQ(one.withoutMember(appended, one.members()[0]), empty) << "an appended member leaves what it found";
    // Here white space also follows the value, and removing the sole member collapses the object
    // to a bare pair of braces.
    const QByteArray laidOut = "{\n    \"d\": 4\n  }";
    const JsonObjectText own = *JsonObjectText::read(laidOut);
    EXPECT_EQ(own.withoutMember(laidOut, own.members()[0]), QByteArrayLiteral("{}"));
    EXPECT_EQ(JsonObjectText::compacted("{ \"a b\" :\n [ 1 , \"c d\" ] }"), QByteArrayLiteral("{\"a b\":[1,\"c d\"]}"));
}

TEST(AgentIntegrationVersion, ComparesDigitRunsAsNumbers)
{
    // As text 1.10.0 would sort before 1.9.0, but as numbers 10 exceeds 9. Equal versions are not
    // newer, and a leading zero as in 01.0.0 adds nothing.
    const std::vector<std::tuple<QString, QString, bool>> cases = {
        {"1.10.0", "1.9.0", true}, {"1.9.0", "1.10.0", false}, {"2.0.0", "1.99.99", true}, {"1.0.0", "1.0.0", false},
        {"1.0.1", "1.0.0", true},  {"0.9.0", "1.0.0", false},  {"1.0.10", "1.0.9", true},  {"01.0.0", "1.0.0", false},
    };
    for (const auto &[version, other, newer] : cases)
        EXPECT_EQ(AgentIntegrationVersion::isNewer(version, other), newer)
            << version.toStdString() << " vs " << other.toStdString();
}
