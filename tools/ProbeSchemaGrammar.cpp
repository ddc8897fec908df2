// Whether a text is one the language-model helper could write under a JSON
// schema: the grammar is built the helper's way and the text is run through
// it character by character, without a model. For the tests of what the
// summary schema admits.
//
// usage: vrell-probe-schema-grammar SCHEMA-FILE TEXT-FILE
// Prints "accepted" (exit 0) or "refused" (exit 1); 2 for a failure.

#include "SchemaGrammar.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <llama-grammar.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

std::string contentOf(const char *path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error(std::string("cannot read ") + path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Whether the whole of `text` is a sentence of the grammar.
bool admits(llama_grammar &grammar, const std::string &text)
{
    try {
        llama_grammar_accept_str(grammar, text);
    } catch (const std::runtime_error &) {
        return false;
    }
    const llama_grammar_stacks &stacks = llama_grammar_get_stacks(&grammar);
    return std::any_of(stacks.begin(), stacks.end(), [](const llama_grammar_stack &stack) { return stack.empty(); });
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SCHEMA-FILE TEXT-FILE\n", argv[0]);
        return 2;
    }
    try {
        const std::string rules = vrell::helper::SchemaGrammar::of(nlohmann::ordered_json::parse(contentOf(argv[1])));
        llama_grammar *grammar = llama_grammar_init_impl(nullptr, rules.c_str(), "root", false, nullptr, 0, nullptr, 0);
        if (!grammar)
            throw std::runtime_error("the grammar was refused");
        const bool accepted = admits(*grammar, contentOf(argv[2]));
        llama_grammar_free_impl(grammar);
        std::puts(accepted ? "accepted" : "refused");
        return accepted ? 0 : 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
