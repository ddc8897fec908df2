#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vrell::helper {

// The GBNF grammar a reply is generated under for a request's JSON schema:
// the runtime's converter, with whitespace between tokens held to at most
// one space. Throws what the converter throws for a schema it refuses.
std::string grammarForSchema(const nlohmann::ordered_json &schema);

} // namespace vrell::helper
