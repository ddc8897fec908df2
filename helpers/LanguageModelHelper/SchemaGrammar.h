#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vrell::helper {

// The grammar a reply under a JSON schema must follow. An object's
// properties come in the order the schema declares them, each optional one
// in its place: the runtime's own converter puts the required ones first,
// so a model would have to write an action item's evidence before its owner
// and due. Whitespace between tokens is at most one space, so a reply spends
// its tokens on content. Throws std::invalid_argument for a schema the
// converter refuses.
class SchemaGrammar {
public:
    static std::string of(const nlohmann::ordered_json &schema);
};

} // namespace vrell::helper
