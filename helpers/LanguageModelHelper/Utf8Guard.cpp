/*
 * Masks tokens that would break UTF-8, using a byte-level state that follows the text accepted so
 * far. Building the sampler reads each token's bytes and end-of-generation flag once; apply then
 * tries every open candidate on a copy of the state, and accept moves the real state on by the
 * chosen token. Accept has to see each generated token, or later masks would be judged from the
 * wrong position.
 */
#include "Utf8Guard.h"

#include <cmath>
#include <llama.h>

namespace vrell::helper {

bool Utf8State::advance(const std::string &bytes)
{
    // Work happens on a copy that is stored only at the end, so a failure halfway through the
    // bytes leaves the state as it was.
    Utf8State next = *this;
    for (const char signedByte : bytes) {
        const auto byte = static_cast<unsigned char>(signedByte);
        if (next.m_pending > 0) {
            if (byte < next.m_low || byte > next.m_high)
                return false;
            --next.m_pending;
            // Only the first continuation byte can have a narrowed range; those after it take the
            // full one.
            next.m_low = 0x80;
            next.m_high = 0xBF;
            continue;
        }
        if (byte < 0x80)
            continue;
        // For "é", C3 leaves one byte pending and A9 completes it; a quote (0x22) in place of A9
        // is below m_low and is refused. C0 and C1 could only begin overlong forms, so they fall
        // through to the refusal.
        if (byte >= 0xC2 && byte <= 0xDF) {
            next.m_pending = 1;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            next.m_pending = 2;
            // After E0 a lower byte would be an overlong form, and after ED a higher one would be
            // a surrogate.
            next.m_low = byte == 0xE0 ? 0xA0 : 0x80;
            next.m_high = byte == 0xED ? 0x9F : 0xBF;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            next.m_pending = 3;
            // F0 has the same overlong limit, and F4 is capped so that nothing passes U+10FFFF.
            next.m_low = byte == 0xF0 ? 0x90 : 0x80;
            next.m_high = byte == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
    }
    *this = next;
    return true;
}

namespace {

// Both vectors are indexed by token id and have one entry per vocabulary token.
struct GuardState {
    const llama_vocab *vocab;
    std::vector<std::string> pieces;
    std::vector<bool> endsGeneration;
    Utf8State text;
};

std::string pieceOf(const llama_vocab *vocab, llama_token token)
{
    std::string piece(16, '\0');
    int length = llama_token_to_piece(vocab, token, piece.data(), int(piece.size()), 0, false);
    if (length < 0) {
        piece.resize(size_t(-length));
        length = llama_token_to_piece(vocab, token, piece.data(), int(piece.size()), 0, false);
    }
    piece.resize(size_t(std::max(length, 0)));
    return piece;
}

GuardState *stateOf(const llama_sampler *sampler)
{
    return static_cast<GuardState *>(sampler->ctx);
}

const char *guardName(const llama_sampler *)
{
    return "utf8-guard";
}

void guardAccept(llama_sampler *sampler, llama_token token)
{
    GuardState *state = stateOf(sampler);
    if (token >= 0 && size_t(token) < state->pieces.size() && !state->endsGeneration[size_t(token)])
        state->text.advance(state->pieces[size_t(token)]);
}

void guardApply(llama_sampler *sampler, llama_token_data_array *candidates)
{
    GuardState *state = stateOf(sampler);
    for (size_t index = 0; index < candidates->size; ++index) {
        llama_token_data &candidate = candidates->data[index];
        // Tokens an earlier sampler has already ruled out need no trial.
        if (std::isinf(candidate.logit) && candidate.logit < 0)
            continue;
        const auto token = size_t(candidate.id);
        bool allowed = false;
        if (token < state->pieces.size()) {
            if (state->endsGeneration[token]) {
                allowed = state->text.atCharacterBoundary();
            } else {
                Utf8State trial = state->text;
                allowed = trial.advance(state->pieces[token]);
            }
        }
        if (!allowed)
            candidate.logit = -INFINITY;
    }
}

void guardReset(llama_sampler *sampler)
{
    stateOf(sampler)->text = {};
}

// The clone gets its own copy of the state, so the two samplers advance independently and each
// frees its own.
llama_sampler *guardClone(const llama_sampler *sampler)
{
    return llama_sampler_init(sampler->iface, new GuardState(*stateOf(sampler)));
}

void guardFree(llama_sampler *sampler)
{
    delete stateOf(sampler);
}

llama_sampler_i guardInterface = {
    .name = guardName,
    .accept = guardAccept,
    .apply = guardApply,
    .reset = guardReset,
    .clone = guardClone,
    .free = guardFree,
    .backend_init = nullptr,
    .backend_accept = nullptr,
    .backend_apply = nullptr,
    .backend_set_input = nullptr,
};

} // namespace

llama_sampler *makeUtf8GuardSampler(const llama_vocab *vocab)
{
    auto *state = new GuardState{vocab, {}, {}, {}};
    const int tokens = llama_vocab_n_tokens(vocab);
    state->pieces.reserve(size_t(tokens));
    state->endsGeneration.reserve(size_t(tokens));
    for (llama_token token = 0; token < tokens; ++token) {
        state->pieces.push_back(pieceOf(vocab, token));
        state->endsGeneration.push_back(llama_vocab_is_eog(vocab, token));
    }
    return llama_sampler_init(&guardInterface, state);
}

} // namespace vrell::helper
