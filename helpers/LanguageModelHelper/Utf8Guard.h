#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct llama_sampler;
struct llama_vocab;

namespace vrell::helper {

// Where a UTF-8 byte stream stands: how many continuation bytes it still
// needs and the range the next one must fall in.
class Utf8State {
public:
    // False, leaving the state unchanged, when `bytes` would make the stream
    // ill-formed.
    bool advance(const std::string &bytes);
    bool atCharacterBoundary() const { return m_pending == 0; }

private:
    int m_pending = 0;
    unsigned char m_low = 0x80;
    unsigned char m_high = 0xBF;
};

// A sampler step that keeps generated text well-formed UTF-8: it masks every
// token whose bytes would break the encoding, and end-of-generation tokens
// while a character is incomplete. A byte-level vocabulary lets a grammar
// accept a lead byte followed by a quote; this closes that gap.
llama_sampler *makeUtf8GuardSampler(const llama_vocab *vocab);

} // namespace vrell::helper
