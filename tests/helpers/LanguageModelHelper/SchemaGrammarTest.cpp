/*
 * Checks the grammar text that SchemaGrammar::of makes from a JSON schema, by parsing it with
 * llama.cpp's own grammar code and running whole replies through it. Each test builds one grammar
 * and walks a table of replies, each paired with whether it must be admitted; a shared helper
 * gives the verdict, and no model is needed. One action item schema is tested on its own and again
 * as the item of a list inside a larger schema.
 */
#include "SchemaGrammar.h"

#include <gtest/gtest.h>
#include <llama-grammar.h>
#include <memory>
#include <string>

using nlohmann::ordered_json;
using vrell::helper::SchemaGrammar;

namespace {

// Whether `grammar` admits `text` as a whole reply, fed one character at a
// time as the sampler would.
bool admits(const std::string &grammar, const std::string &text)
{
    // The vocabulary may be null because characters are fed in, not tokens. The custom deleter
    // frees the grammar on the early return as well as at the end.
    const std::unique_ptr<llama_grammar, decltype(&llama_grammar_free_impl)> parsed(
        llama_grammar_init_impl(nullptr, grammar.c_str(), "root", false, nullptr, 0, nullptr, 0),
        llama_grammar_free_impl);
    // A grammar that does not parse throws instead of giving false, or every reply expected to be
    // refused would pass for the wrong reason.
    if (!parsed)
        throw std::invalid_argument("the grammar does not parse: " + grammar);
    // Each byte goes in as one code point, so the replies must stay ASCII; unsigned keeps a byte
    // above 127 from turning negative.
    for (const unsigned char character : text) {
        llama_grammar_accept(parsed.get(), character);
        // Each stack is one way the grammar can still go on. With none left the last character
        // fitted nowhere, and nothing after it can mend that.
        if (llama_grammar_get_stacks(parsed.get()).empty())
            return false;
    }
    // An empty stack is a parse with nothing more to match, so the text may end here. A mere
    // prefix, such as a reply cut off inside the task's string, leaves only stacks that still wait
    // for something and is refused.
    for (const llama_grammar_stack &stack : llama_grammar_get_stacks(parsed.get())) {
        if (stack.empty())
            return true;
    }
    return false;
}

// An action item as the summary's draft schema declares it: the task, who
// took it on and by when (both optional), then the evidence.
const ordered_json actionItem = ordered_json::parse(R"({
    "type": "object",
    "properties": {
        "task": {"type": "string", "description": "The work."},
        "owner": {"type": "string", "description": "Who took it on."},
        "due": {"type": "string", "description": "By when."},
        "sourceSegmentIDs": {"type": "array", "items": {"type": "string"}}
    },
    "required": ["task", "sourceSegmentIDs"],
    "additionalProperties": false
})");

} // namespace

TEST(SchemaGrammarTest, PropertiesComeInTheSchemasOrderWithOptionalOnesInTheirPlace)
{
    // The order under test comes from ordered_json, which keeps the keys as the schema writes
    // them; plain nlohmann::json would sort them by name.
    const std::string grammar = SchemaGrammar::of(actionItem);
    const struct {
        const char *reply;
        bool admitted;
    } cases[] = {
        {R"({"task":"Send the budget","owner":"Ana","due":"Friday","sourceSegmentIDs":["s1","s2"]})", true},
        {R"({"task":"Send the budget","owner":"Ana","sourceSegmentIDs":["s1"]})", true},
        {R"({"task":"Send the budget","due":"Friday","sourceSegmentIDs":["s1"]})", true},
        {R"({"task":"Send the budget","sourceSegmentIDs":[]})", true},
        {R"({ "task": "Send the budget", "owner": "Ana", "sourceSegmentIDs": ["s1"] })", true},
        // Evidence before the owner and due, the order the runtime's own
        // converter asks for.
        {R"({"task":"Send the budget","sourceSegmentIDs":["s1"],"owner":"Ana"})", false},
        {R"({"task":"Send the budget","sourceSegmentIDs":["s1"],"owner":"Ana","due":"Friday"})", false},
        {R"({"task":"Send the budget","due":"Friday","owner":"Ana","sourceSegmentIDs":["s1"]})", false},
        {R"({"owner":"Ana","task":"Send the budget","sourceSegmentIDs":["s1"]})", false},
        {R"({"task":"Send the budget","owner":"Ana"})", false},
        {R"({"task":"Send the budget","sourceSegmentIDs":["s1"],"note":"x"})", false},
        {R"({"task":"Send the budget","owner":"Ana","owner":"Ben","sourceSegmentIDs":["s1"]})", false},
        // At most one space between tokens.
        {"{\"task\":\"Send the budget\",\n\"sourceSegmentIDs\":[\"s1\"]}", false},
    };
    for (const auto &probe : cases)
        EXPECT_EQ(admits(grammar, probe.reply), probe.admitted) << probe.reply;
}

TEST(SchemaGrammarTest, NestedObjectsKeepTheirOrderAndOptionalPropertiesMayComeFirst)
{
    // The item's schema is spliced in as text, so both tests hold to one definition. The optional
    // remark stands before the first required property, so the grammar must get the comma right
    // both with and without it.
    const ordered_json notes = ordered_json::parse(R"({
        "type": "object",
        "properties": {
            "remark": {"type": "string"},
            "title": {"type": "string"},
            "actionItems": {"type": "array", "items": )"
                                                   + actionItem.dump() + R"(},
            "tags": {"type": "array", "items": {"type": "string"}, "minItems": 1, "maxItems": 2}
        },
        "required": ["title", "actionItems", "tags"],
        "additionalProperties": false
    })");
    const std::string grammar = SchemaGrammar::of(notes);
    const std::string item = R"({"task":"Book the room","owner":"Ben","sourceSegmentIDs":["s3"]})";
    // The tags try both bounds: one and two are admitted, none and three refused. The fourth reply
    // is wrong only inside the nested item, where the owner follows the evidence.
    const struct {
        std::string reply;
        bool admitted;
    } cases[] = {
        {R"({"title":"Launch","actionItems":[)" + item + "," + item + R"(],"tags":["a"]})", true},
        {R"({"remark":"r","title":"Launch","actionItems":[],"tags":["a","b"]})", true},
        {R"({"title":"Launch","remark":"r","actionItems":[],"tags":["a"]})", false},
        {R"({"title":"Launch","actionItems":[{"task":"Book","sourceSegmentIDs":["s3"],"owner":"Ben"}],"tags":["a"]})",
         false},
        {R"({"title":"Launch","actionItems":[],"tags":[]})", false},
        {R"({"title":"Launch","actionItems":[],"tags":["a","b","c"]})", false},
    };
    for (const auto &probe : cases)
        EXPECT_EQ(admits(grammar, probe.reply), probe.admitted) << probe.reply;
}

TEST(SchemaGrammarTest, AnObjectOfOnlyOptionalPropertiesMayBeEmpty)
{
    const ordered_json schema = ordered_json::parse(R"({"type":"object","properties":{
        "a":{"type":"string"},"b":{"type":"string"}},"additionalProperties":false})");
    const std::string grammar = SchemaGrammar::of(schema);
    // Two optional properties allow four replies, and all four are tried: neither, a, b, and both
    // in order. The refused ones are the reversed order and a comma left behind by the skipped a.
    // The first entry names std::pair to settle the list's type for the others.
    for (const auto &[reply, admitted] : {std::pair{"{}", true},
                                          {R"({"a":"x"})", true},
                                          {R"({"b":"y"})", true},
                                          {R"({"a":"x","b":"y"})", true},
                                          {R"({"b":"y","a":"x"})", false},
                                          {R"({,"b":"y"})", false}})
        EXPECT_EQ(admits(grammar, reply), admitted) << reply;
}
