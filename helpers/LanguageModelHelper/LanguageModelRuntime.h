#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct llama_context;
struct llama_model;
struct llama_vocab;

namespace vrell::helper {

// A failure the helper reports on a request's reply line; `code` is the wire
// code ("contextOverflow", "invalidRequest", "failed").
class GenerationError : public std::runtime_error {
public:
    GenerationError(std::string code, const std::string &message)
        : std::runtime_error(message)
        , m_code(std::move(code))
    {
    }
    const std::string &code() const { return m_code; }

private:
    std::string m_code;
};

struct Generation {
    std::string text;
    int promptTokens = 0;
    int generatedTokens = 0;
    double promptSeconds = 0;
    double generationSeconds = 0;
};

// One loaded model and a context on it. Every request starts from an empty
// context with its own instructions, samples greedily and keeps nothing.
class LanguageModelRuntime {
public:
    struct Options {
        int contextTokens = 8192;
        int threads = 4;
    };

    // Throws std::runtime_error when the model cannot be loaded. A malformed
    // file may abort the process instead: that is why this runs in a helper.
    LanguageModelRuntime(const std::string &modelPath, Options options);
    ~LanguageModelRuntime();
    LanguageModelRuntime(const LanguageModelRuntime &) = delete;
    LanguageModelRuntime &operator=(const LanguageModelRuntime &) = delete;

    int contextTokens() const;
    // Tokens of the chat prompt for `instructions` and `prompt`.
    int countPromptTokens(const std::string &instructions, const std::string &prompt) const;
    // `grammar` is GBNF text, empty for free text. A prompt that leaves less
    // than `maximumTokens` of the context is refused with "contextOverflow".
    Generation generate(const std::string &instructions, const std::string &prompt, int maximumTokens,
                        const std::string &grammar);

private:
    std::vector<int32_t> promptTokens(const std::string &instructions, const std::string &prompt) const;
    std::vector<int32_t> tokenize(const std::string &text, bool special) const;

    llama_model *m_model = nullptr;
    llama_context *m_context = nullptr;
    const llama_vocab *m_vocab = nullptr;
    std::string m_template;
    int m_batch = 512;
};

} // namespace vrell::helper
