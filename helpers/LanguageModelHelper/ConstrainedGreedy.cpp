#include "ConstrainedGreedy.h"

#include "Utf8Guard.h"

#include <algorithm>
#include <cmath>
#include <llama.h>
#include <stdexcept>

namespace vrell::helper {

namespace {

bool isAllowed(float logit)
{
    return !(std::isinf(logit) && logit < 0);
}

} // namespace

ConstrainedGreedy::ConstrainedGreedy(const llama_vocab *vocab, const std::string &grammar)
    : m_vocab(vocab)
{
    if (!grammar.empty()) {
        m_grammar = llama_sampler_init_grammar(vocab, grammar.c_str(), "root");
        if (!m_grammar)
            throw std::invalid_argument("the grammar was refused");
    }
    m_guard = makeUtf8GuardSampler(vocab);
    m_candidates.resize(size_t(llama_vocab_n_tokens(vocab)));
}

ConstrainedGreedy::~ConstrainedGreedy()
{
    llama_sampler_free(m_guard);
    if (m_grammar)
        llama_sampler_free(m_grammar);
}

bool ConstrainedGreedy::allowsAlone(llama_token_data alone)
{
    llama_token_data_array single{&alone, 1, -1, false};
    llama_sampler_apply(m_guard, &single);
    if (m_grammar && isAllowed(alone.logit))
        llama_sampler_apply(m_grammar, &single);
    return isAllowed(alone.logit);
}

int32_t ConstrainedGreedy::next(const float *logits)
{
    const auto count = int32_t(m_candidates.size());
    const llama_token best = llama_token(std::max_element(logits, logits + count) - logits);
    llama_token chosen = -1;
    if (allowsAlone({best, logits[best], 0})) {
        chosen = best;
    } else {
        for (llama_token token = 0; token < count; ++token)
            m_candidates[size_t(token)] = {token, logits[token], 0};
        llama_token_data_array all{m_candidates.data(), m_candidates.size(), -1, false};
        llama_sampler_apply(m_guard, &all);
        if (m_grammar)
            llama_sampler_apply(m_grammar, &all);
        float bestLogit = -INFINITY;
        for (const llama_token_data &candidate : m_candidates) {
            if (isAllowed(candidate.logit) && (chosen < 0 || candidate.logit > bestLogit)) {
                chosen = candidate.id;
                bestLogit = candidate.logit;
            }
        }
    }
    if (chosen < 0)
        return -1;
    llama_sampler_accept(m_guard, chosen);
    if (m_grammar)
        llama_sampler_accept(m_grammar, chosen);
    return chosen;
}

} // namespace vrell::helper
