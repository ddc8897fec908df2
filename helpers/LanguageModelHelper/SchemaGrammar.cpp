#include "SchemaGrammar.h"

#include <algorithm>
#include <json-schema-to-grammar.h>
#include <limits>
#include <vector>

namespace vrell::helper {

namespace {

using nlohmann::ordered_json;

std::string childName(const std::string &name, const std::string &child)
{
    return name.empty() ? child : name + "-" + child;
}

// An item rule repeated `minimum` to `maximum` times, separated by commas,
// as the runtime's converter writes a list.
std::string repetition(const std::string &item, int minimum, int maximum)
{
    const bool bounded = maximum != std::numeric_limits<int>::max();
    if (maximum == 0)
        return "";
    if (minimum == 0 && maximum == 1)
        return item + "?";
    const std::string more = "( \",\" space " + item + " )";
    std::string rule = item + " ";
    const int moreMinimum = minimum == 0 ? 0 : minimum - 1;
    if (!bounded)
        rule += moreMinimum == 0 ? more + "*" : more + "{" + std::to_string(moreMinimum) + ",}";
    else
        rule += more + "{" + std::to_string(moreMinimum) + "," + std::to_string(maximum - 1) + "}";
    return minimum == 0 ? "( " + rule + " )?" : rule;
}

bool isObjectWithKnownProperties(const ordered_json &schema)
{
    const ordered_json additional = schema.value("additionalProperties", ordered_json());
    return schema.value("type", ordered_json()) == "object" && schema.contains("properties")
        && schema.at("properties").is_object() && (additional.is_null() || additional == false);
}

bool isListOfOneKind(const ordered_json &schema)
{
    return schema.value("type", ordered_json()) == "array" && schema.contains("items")
        && schema.at("items").is_object();
}

class Builder {
public:
    explicit Builder(const common_grammar_builder &runtime)
        : m_runtime(runtime)
    {
    }

    // The rule for `schema`: objects and lists here, so that every object
    // within keeps its order; every other kind as the runtime converts it.
    std::string visit(const ordered_json &schema, const std::string &name)
    {
        if (isObjectWithKnownProperties(schema))
            return object(schema, name);
        if (isListOfOneKind(schema))
            return list(schema, name);
        return m_runtime.add_schema(name.empty() ? "root" : name, schema);
    }

private:
    std::string rule(const std::string &name, const std::string &body)
    {
        return m_runtime.add_rule(name.empty() ? "root" : name, body);
    }

    std::string object(const ordered_json &schema, const std::string &name)
    {
        std::vector<std::string> required;
        if (schema.contains("required") && schema.at("required").is_array()) {
            for (const ordered_json &key : schema.at("required")) {
                if (key.is_string())
                    required.push_back(key.get<std::string>());
            }
        }
        struct Property {
            std::string pair;
            bool required;
        };
        std::vector<Property> properties;
        for (const auto &[key, value] : schema.at("properties").items()) {
            const std::string valueRule = visit(value, childName(name, key));
            const std::string pair = rule(childName(name, key) + "-kv",
                                          gbnf_format_literal(ordered_json(key).dump()) + " space \":\" space "
                                              + valueRule);
            const bool isRequired = std::find(required.begin(), required.end(), key) != required.end();
            properties.push_back({pair, isRequired});
        }
        // `after` continues once a property is written (each next one after
        // a comma); `first` while none is, so an optional property may be
        // the first one written or left out.
        std::string after;
        std::string first;
        for (auto property = properties.rbegin(); property != properties.rend(); ++property) {
            const std::string written = "\",\" space " + property->pair;
            const std::string nextAfter = property->required ? written + " " + after : "( " + written + " )? " + after;
            std::string nextFirst = property->pair + " " + after;
            if (!property->required)
                nextFirst = first.empty() ? "( " + nextFirst + " )?" : "( " + nextFirst + " | " + first + " )";
            after = nextAfter;
            first = nextFirst;
        }
        return rule(name, "\"{\" space " + first + " space \"}\"");
    }

    std::string list(const ordered_json &schema, const std::string &name)
    {
        const std::string item = visit(schema.at("items"), childName(name, "item"));
        const int minimum = schema.value("minItems", 0);
        const ordered_json maximum = schema.value("maxItems", ordered_json());
        return rule(name,
                    "\"[\" space "
                        + repetition(item, minimum,
                                     maximum.is_number_integer() ? maximum.get<int>() : std::numeric_limits<int>::max())
                        + " space \"]\"");
    }

    const common_grammar_builder &m_runtime;
};

// The converter lets whitespace run to line breaks and twenty indents
// between tokens: replies spend their token cap on it and every sampling step
// tracks it. At most one space keeps the output compact JSON.
std::string compactWhitespace(std::string grammar)
{
    const std::string spaceRule = "\nspace ::= ";
    const size_t start = grammar.find(spaceRule);
    if (start == std::string::npos)
        return grammar;
    const size_t end = grammar.find('\n', start + spaceRule.size());
    grammar.replace(start, (end == std::string::npos ? grammar.size() : end) - start, spaceRule + "| \" \"");
    return grammar;
}

} // namespace

std::string SchemaGrammar::of(const ordered_json &schema)
{
    return compactWhitespace(build_grammar([&schema](const common_grammar_builder &runtime) {
        ordered_json resolved = schema;
        runtime.resolve_refs(resolved);
        Builder(runtime).visit(resolved, "");
    }));
}

} // namespace vrell::helper
