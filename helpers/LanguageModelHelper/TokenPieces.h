#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct llama_vocab;

namespace vrell::helper {

// The text of every token as a grammar reads it, sorted, so that the few
// tokens a forced text allows are found without trying the whole
// vocabulary.
class TokenPieces {
public:
    explicit TokenPieces(const llama_vocab *vocab);

    // The tokens whose text is a prefix of `text` or begins with it.
    std::vector<int32_t> compatibleWith(std::string_view text) const;
    // The length of the longest token text.
    size_t longest() const { return m_longest; }

private:
    std::vector<std::pair<std::string, int32_t>> m_sorted;
    size_t m_longest = 0;
};

} // namespace vrell::helper
