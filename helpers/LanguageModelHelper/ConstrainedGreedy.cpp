/*
 * Picks the token with the highest logit that both the UTF-8 guard and the optional grammar let
 * through. next() widens its search in up to three steps: the most likely token alone, the tokens
 * compatible with the text the grammar forces, then the whole vocabulary. Each step works on
 * copies of the logits. A choice is accepted into guard and grammar before it is returned, so each
 * call continues from the tokens chosen before it.
 */
#include "ConstrainedGreedy.h"

#include "MostLikelyToken.h"
#include "TokenPieces.h"
#include "Utf8Guard.h"

#include <cmath>
#include <llama-grammar.h>
#include <llama.h>
#include <optional>
#include <stdexcept>

namespace vrell::helper {

namespace {

// A refused token is recognised by a logit of minus infinity; any other value, even NaN, counts as
// allowed.
bool isAllowed(float logit)
{
    return !(std::isinf(logit) && logit < 0);
}

// The one character every way on through the grammar takes next, or none.
std::optional<uint32_t> onlyNextCharacter(const llama_grammar_stacks &stacks)
{
    std::optional<uint32_t> only;
    for (const llama_grammar_stack &stack : stacks) {
        // An empty stack means the grammar may end here, so no character is forced.
        if (stack.empty())
            return std::nullopt;
        const llama_grammar_element *element = stack.back();
        // A plain character followed by an alternative or an upper bound is a class such as [ab]
        // or [a-z], which leaves a choice. Negated classes have another type and are turned away
        // by the first test.
        if (element->type != LLAMA_GRETYPE_CHAR || element[1].type == LLAMA_GRETYPE_CHAR_ALT
            || element[1].type == LLAMA_GRETYPE_CHAR_RNG_UPPER)
            return std::nullopt;
        if (only && *only != element->value)
            return std::nullopt;
        only = element->value;
    }
    // Without any stacks the loop never ran, and this is empty too.
    return only;
}

// Encodes one code point in one to four bytes. U+20AC takes the three-byte branch and gives E2 82
// AC.
void appendUtf8(std::string &text, uint32_t character)
{
    if (character < 0x80) {
        text += char(character);
    } else if (character < 0x800) {
        text += char(0xC0 | (character >> 6));
        text += char(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        text += char(0xE0 | (character >> 12));
        text += char(0x80 | ((character >> 6) & 0x3F));
        text += char(0x80 | (character & 0x3F));
    } else {
        text += char(0xF0 | (character >> 18));
        text += char(0x80 | ((character >> 12) & 0x3F));
        text += char(0x80 | ((character >> 6) & 0x3F));
        text += char(0x80 | (character & 0x3F));
    }
}

} // namespace

ConstrainedGreedy::ConstrainedGreedy(const llama_vocab *vocab, const std::string &grammar, const TokenPieces *pieces)
    : m_vocab(vocab)
    , m_pieces(pieces)
{
    if (!grammar.empty()) {
        m_grammar = llama_grammar_init_impl(vocab, grammar.c_str(), "root", false, nullptr, 0, nullptr, 0);
        if (!m_grammar)
            throw std::invalid_argument("the grammar was refused");
    }
    m_guard = makeUtf8GuardSampler(vocab);
    // Allocated once for the full search; next() also takes the vocabulary size from it.
    m_candidates.resize(size_t(llama_vocab_n_tokens(vocab)));
}

ConstrainedGreedy::~ConstrainedGreedy()
{
    llama_sampler_free(m_guard);
    if (m_grammar)
        llama_grammar_free_impl(m_grammar);
}

bool ConstrainedGreedy::allowsAlone(llama_token_data alone)
{
    // The masks write into `alone`, this function's own copy, so the caller's logits stay as they
    // were.
    llama_token_data_array single{&alone, 1, -1, false};
    llama_sampler_apply(m_guard, &single);
    if (m_grammar && isAllowed(alone.logit))
        llama_grammar_apply_impl(*m_grammar, &single);
    return isAllowed(alone.logit);
}

int32_t ConstrainedGreedy::next(const float *logits)
{
    const auto count = int32_t(m_candidates.size());
    const llama_token best = mostLikelyToken(logits, count);
    llama_token chosen = -1;
    if (allowsAlone({best, logits[best], 0}))
        chosen = best;
    // Where the grammar forces the text, every allowed token's text is a
    // prefix of it or begins with it.
    if (chosen < 0 && m_pieces && m_grammar) {
        const std::string forced = forcedText(m_pieces->longest());
        if (!forced.empty())
            chosen = bestAllowedAmong(m_pieces->compatibleWith(forced), logits);
    }
    // Also reached when text was forced but none of its compatible tokens passed. The array is
    // refilled each time because the masks of an earlier call are still in it.
    if (chosen < 0) {
        for (llama_token token = 0; token < count; ++token)
            m_candidates[size_t(token)] = {token, logits[token], 0};
        llama_token_data_array all{m_candidates.data(), m_candidates.size(), -1, false};
        llama_sampler_apply(m_guard, &all);
        if (m_grammar)
            llama_grammar_apply_impl(*m_grammar, &all);
        float bestLogit = -INFINITY;
        for (const llama_token_data &candidate : m_candidates) {
            // Candidates stand in token order, so the strict comparison leaves ties to the lowest
            // token.
            if (isAllowed(candidate.logit) && (chosen < 0 || candidate.logit > bestLogit)) {
                chosen = candidate.id;
                bestLogit = candidate.logit;
            }
        }
    }
    // Nothing has been accepted at this point, so guard and grammar keep their state.
    if (chosen < 0)
        return -1;
    llama_sampler_accept(m_guard, chosen);
    if (m_grammar)
        llama_grammar_accept_impl(*m_grammar, chosen);
    return chosen;
}

llama_token ConstrainedGreedy::bestAllowedAmong(const std::vector<int32_t> &tokens, const float *logits)
{
    std::vector<llama_token_data> candidates;
    candidates.reserve(tokens.size());
    for (const llama_token token : tokens)
        candidates.push_back({token, logits[token], 0});
    llama_token_data_array some{candidates.data(), candidates.size(), -1, false};
    llama_sampler_apply(m_guard, &some);
    llama_grammar_apply_impl(*m_grammar, &some);
    llama_token chosen = -1;
    float bestLogit = -INFINITY;
    // Ties go to the lowest token, as over the whole vocabulary.
    for (const llama_token_data &candidate : candidates) {
        // The id is compared explicitly, so the result does not depend on the order of `tokens`.
        if (isAllowed(candidate.logit)
            && (chosen < 0 || candidate.logit > bestLogit || (candidate.logit == bestLogit && candidate.id < chosen))) {
            chosen = candidate.id;
            bestLogit = candidate.logit;
        }
    }
    return chosen;
}

std::string ConstrainedGreedy::forcedText(size_t limit) const
{
    std::string text;
    // After a token that ended inside a character, the stacks still stand before that character,
    // and its remaining bytes cannot be told from them alone.
    if (!m_grammar || m_grammar->partial_utf8.n_remain != 0)
        return text;
    // Walked on the grammar's own stacks, which are put back afterwards:
    // they point into its rules, which the walk leaves alone.
    const llama_grammar_stacks stacks = m_grammar->stacks;
    while (text.size() < limit) {
        const std::optional<uint32_t> character = onlyNextCharacter(m_grammar->stacks);
        if (!character)
            break;
        // Moves every stack past the character, so the next round sees what must follow it.
        llama_grammar_accept(m_grammar, *character);
        appendUtf8(text, *character);
    }
    // Without this, the next token would be judged as if the forced text had already been written.
    m_grammar->stacks = stacks;
    return text;
}

} // namespace vrell::helper
