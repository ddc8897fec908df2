/*
 * Reads the text of each vocabulary token once into a sorted list, which compatibleWith then
 * searches by binary search. The list does not change after construction.
 */
#include "TokenPieces.h"

#include <algorithm>
#include <llama.h>

namespace vrell::helper {

namespace {

bool before(const std::pair<std::string, int32_t> &piece, std::string_view text)
{
    return std::string_view(piece.first) < text;
}

} // namespace

TokenPieces::TokenPieces(const llama_vocab *vocab)
{
    const int32_t count = llama_vocab_n_tokens(vocab);
    m_sorted.reserve(size_t(count));
    std::string piece(64, '\0');
    for (int32_t token = 0; token < count; ++token) {
        int length = llama_token_to_piece(vocab, token, piece.data(), int32_t(piece.size()), 0, true);
        // A negative length is the size needed; the buffer grows to it and keeps that size for
        // later tokens.
        if (length < 0) {
            piece.resize(size_t(-length));
            length = llama_token_to_piece(vocab, token, piece.data(), int32_t(piece.size()), 0, true);
        }
        // An empty text would count as a prefix of everything, so such tokens are left out.
        if (length <= 0)
            continue;
        m_sorted.emplace_back(piece.substr(0, size_t(length)), token);
        m_longest = std::max(m_longest, size_t(length));
    }
    std::sort(m_sorted.begin(), m_sorted.end());
}

std::vector<int32_t> TokenPieces::compatibleWith(std::string_view text) const
{
    // For "abc" the first loop looks up "a" and "ab", and the second finds "abc" and longer texts
    // such as "abcd". The first stops short of the full length, so no token is listed twice.
    std::vector<int32_t> tokens;
    // Those that are a prefix of the text, one length at a time...
    for (size_t length = 1; length < text.size() && length <= m_longest; ++length) {
        const std::string_view prefix = text.substr(0, length);
        for (auto entry = std::lower_bound(m_sorted.begin(), m_sorted.end(), prefix, before);
             entry != m_sorted.end() && entry->first == prefix; ++entry)
            tokens.push_back(entry->second);
    }
    // ...and those that begin with all of it.
    for (auto entry = std::lower_bound(m_sorted.begin(), m_sorted.end(), text, before);
         entry != m_sorted.end() && std::string_view(entry->first).substr(0, text.size()) == text; ++entry)
        tokens.push_back(entry->second);
    return tokens;
}

} // namespace vrell::helper
