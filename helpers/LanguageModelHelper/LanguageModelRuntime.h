#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct llama_context;
struct llama_model;
struct llama_vocab;

namespace vrell::helper {

class ConstrainedGreedy;
class ThreadTeam;
class TokenPieces;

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

struct GenerationRequest {
    std::string instructions;
    std::string prompt;
    int maximumTokens = 0;
    // GBNF text, empty for free text.
    std::string grammar;
    // The threads the prompt is evaluated with; 0 for the runtime's own
    // count.
    int threads = 0;
    // The threads the reply computes with, at most the runtime's own count
    // and the prompt's; 0 for as many as that allows.
    int replyThreads = 0;
    // Whether waiting threads spin as the process started (ThreadTeam::spin)
    // or sleep at once, as they should on a busy machine.
    bool spin = true;
    // Whether the text a grammar forces (a draft's keys and the quotes after
    // them) is guessed as its tokens and evaluated in one batch with the
    // token before it, each guess then checked against the choice the model
    // makes at its place: the reply is the one evaluating token by token
    // gives. A reply guesses only while its guesses save more than they
    // cost (GuessBudget).
    bool batchForcedTokens = true;
};

struct Generation {
    std::string text;
    int promptTokens = 0;
    // The leading prompt tokens whose evaluation an earlier request left in
    // the context; only the rest took `promptSeconds`.
    int reusedPromptTokens = 0;
    int generatedTokens = 0;
    // The generated tokens that were guessed from the grammar and evaluated
    // in a batch with the token before them.
    int batchedTokens = 0;
    // The tokens guessed in all, those refused and thrown away included.
    int guessedTokens = 0;
    double promptSeconds = 0;
    double generationSeconds = 0;
    // The teams the prompt and the reply computed with, and the rounds
    // their waiting threads spun.
    int promptThreads = 0;
    int replyThreads = 0;
    unsigned long long spinCount = 0;
};

// One loaded model and a context on it. Every request is answered as if the
// context were empty, with its own instructions, sampling greedily. What an
// earlier request evaluated is kept only as far as the new prompt starts with
// the same tokens: a summary's requests share their instructions and schema,
// about half of each prompt, which is then evaluated once per run.
class LanguageModelRuntime {
public:
    struct Options {
        int contextTokens = 8192;
        // A reply's threads, and a prompt's when its request names none.
        int threads = 4;
    };

    // Throws std::runtime_error when the model cannot be loaded. A malformed
    // file may abort the process instead: that is why this runs in a helper.
    LanguageModelRuntime(const std::string &modelPath, Options options);
    ~LanguageModelRuntime();
    LanguageModelRuntime(const LanguageModelRuntime &) = delete;
    LanguageModelRuntime &operator=(const LanguageModelRuntime &) = delete;

    int contextTokens() const;
    // A prompt that leaves less than the request's maximum tokens of the
    // context is refused with "contextOverflow".
    Generation generate(const GenerationRequest &request);

private:
    // Evaluates `tokens` after what the context holds, keeping track of it.
    void evaluate(const int32_t *tokens, size_t count);
    // The same for a few tokens, with logits at each of them.
    void evaluateEach(const std::vector<int32_t> &tokens);
    // The tokens of the text `sampler`'s grammar forces next, at most `limit`.
    std::vector<int32_t> forcedTokens(const ConstrainedGreedy &sampler, size_t limit) const;
    std::string pieceOf(int32_t token) const;
    // Keeps the first `count` evaluated tokens and forgets the rest.
    void keepEvaluated(size_t count);

    std::vector<int32_t> promptTokens(const std::string &instructions, const std::string &prompt) const;
    std::vector<int32_t> tokenize(const std::string &text, bool special) const;

    llama_model *m_model = nullptr;
    llama_context *m_context = nullptr;
    const llama_vocab *m_vocab = nullptr;
    std::string m_template;
    int m_batch = 512;
    int m_defaultThreads;
    std::unique_ptr<ThreadTeam> m_team;
    std::unique_ptr<TokenPieces> m_pieces;
    // The tokens whose keys and values the context holds, in order.
    std::vector<int32_t> m_evaluated;
};

} // namespace vrell::helper
