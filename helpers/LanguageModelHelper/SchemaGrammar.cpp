#include "SchemaGrammar.h"

#include <json-schema-to-grammar.h>

namespace vrell::helper {
namespace {

// The converter lets whitespace run to line breaks and twenty indents
// between tokens: replies spend their token cap on it and every sampling step
// tracks it. At most one space keeps the output compact JSON.
std::string compactWhitespace(std::string grammar)
{
    const std::string rule = "\nspace ::= ";
    const size_t start = grammar.find(rule);
    if (start == std::string::npos)
        return grammar;
    const size_t end = grammar.find('\n', start + rule.size());
    grammar.replace(start, (end == std::string::npos ? grammar.size() : end) - start, rule + "| \" \"");
    return grammar;
}

} // namespace

std::string grammarForSchema(const nlohmann::ordered_json &schema)
{
    return compactWhitespace(json_schema_to_grammar(schema));
}

} // namespace vrell::helper
