#pragma once

#include <cstdint>
#include <llama.h>
#include <string>
#include <vector>

struct llama_grammar;
struct llama_sampler;
struct llama_vocab;

namespace vrell::helper {

class TokenPieces;

// Greedy choice of the next token under a grammar (optional) and the UTF-8
// guard. Checking the grammar against all of a large vocabulary costs far
// more than a model step, so the most likely token is tried alone first;
// when it is refused where the grammar forces the text, only the tokens
// that text allows are tried; the full masks run only when neither decides. The runtime's threads wait
// while a token is chosen: the common path reads the logits once and writes
// nothing, so that they are still spinning, not asleep, when the next step
// begins.
class ConstrainedGreedy {
public:
    // `grammar` is GBNF text, empty for none; `pieces`, when given, are the
    // vocabulary's and must outlive this. Throws std::invalid_argument when
    // the grammar is refused.
    ConstrainedGreedy(const llama_vocab *vocab, const std::string &grammar, const TokenPieces *pieces = nullptr);
    ~ConstrainedGreedy();
    ConstrainedGreedy(const ConstrainedGreedy &) = delete;
    ConstrainedGreedy &operator=(const ConstrainedGreedy &) = delete;

    // The chosen token, already accepted; -1 when nothing is allowed.
    int32_t next(const float *logits);

    // The text the grammar requires next whatever is chosen (a key, the
    // quote after it), at most `limit` bytes; empty when the grammar allows
    // more than one character next or may end, or without a grammar.
    std::string forcedText(size_t limit) const;

private:
    bool allowsAlone(llama_token_data alone);
    // The best allowed among `tokens`, -1 when none is.
    llama_token bestAllowedAmong(const std::vector<int32_t> &tokens, const float *logits);

    const llama_vocab *m_vocab;
    const TokenPieces *m_pieces;
    llama_grammar *m_grammar = nullptr;
    llama_sampler *m_guard = nullptr;
    std::vector<llama_token_data> m_candidates;
};

} // namespace vrell::helper
