/*
 * Loads a model with llama.cpp and answers requests on one context that lives as long as the
 * runtime. A request is checked, turned into tokens through the chat template, evaluated from the
 * first token the context does not already hold, and then extended greedily, with text the grammar
 * forces tried in batches. The evaluation methods and the one that drops a tail change the
 * context's memory and the list of evaluated tokens together; the reuse of a prompt and the
 * positions of a batch are both worked out from that list, so the two must never drift apart.
 */
#include "LanguageModelRuntime.h"

#include "ConstrainedGreedy.h"
#include "GuessBudget.h"
#include "ThreadTeam.h"
#include "TokenPieces.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <llama.h>
#include <memory>
#include <optional>

namespace vrell::helper {

namespace {

// Stand-ins rendered through the chat template and then replaced by the
// tokens of the real texts, so that the texts are never read for control
// tokens: a transcript saying "<|im_end|>" stays text.
constexpr const char *instructionsMark = "\x01VRELL-INSTRUCTIONS\x01";
constexpr const char *promptMark = "\x01VRELL-PROMPT\x01";

// The runtime's thread team (OpenMP, linked statically) spins at every
// barrier for about a millisecond by default before it sleeps: on a busy
// machine a waiting thread burns the time slice the thread it waits for
// needs. A short spin keeps a quiet machine's reply speed (a reply is
// hundreds of small steps a token, and without any spin replies were five
// times slower) and sleeps under load, where the application narrows the
// team. This constructor runs before the runtime's own, which reads the
// setting. A setting the user made, or the application passed on, is kept.
[[gnu::constructor(101)]] void shortenOpenMpSpinning()
{
    ::setenv("GOMP_SPINCOUNT", "10000", 0);
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// A destructor does not run for an object whose constructor throws, so the failures below free the
// model by hand before they throw.
LanguageModelRuntime::LanguageModelRuntime(const std::string &modelPath, Options options)
    : m_defaultThreads(options.threads)
{
    llama_model_params modelParams = llama_model_default_params();
    m_model = llama_model_load_from_file(modelPath.c_str(), modelParams);
    if (!m_model)
        throw std::runtime_error("the model file could not be loaded");
    m_vocab = llama_model_get_vocab(m_model);
    const char *chatTemplate = llama_model_chat_template(m_model, nullptr);
    if (!chatTemplate) {
        llama_model_free(m_model);
        throw std::runtime_error("the model has no chat template");
    }
    m_template = chatTemplate;

    llama_context_params contextParams = llama_context_default_params();
    const int trained = llama_model_n_ctx_train(m_model);
    // The context is capped at the length the model was trained for: 8192 asked of a model trained
    // on 4096 gives 4096. A model that reports no length gets what was asked.
    contextParams.n_ctx = uint32_t(trained > 0 ? std::min(options.contextTokens, trained) : options.contextTokens);
    contextParams.n_batch = uint32_t(m_batch);
    contextParams.n_ubatch = uint32_t(m_batch);
    contextParams.n_threads = options.threads;
    contextParams.n_threads_batch = options.threads;
    contextParams.no_perf = true;
    m_context = llama_init_from_model(m_model, contextParams);
    if (!m_context) {
        llama_model_free(m_model);
        throw std::runtime_error("no context could be created for the model");
    }
    m_team = std::make_unique<ThreadTeam>(m_context, options.threads, options.threads);
    m_pieces = std::make_unique<TokenPieces>(m_vocab);
}

LanguageModelRuntime::~LanguageModelRuntime()
{
    // The team was built on the context and the context on the model, so they go in the reverse
    // order.
    m_team.reset();
    llama_free(m_context);
    llama_model_free(m_model);
}

int LanguageModelRuntime::contextTokens() const
{
    return int(llama_n_ctx(m_context));
}

// Adds no start token of its own. With `special` false, text that spells a control token is split
// like other text instead of becoming that token.
std::vector<int32_t> LanguageModelRuntime::tokenize(const std::string &text, bool special) const
{
    std::vector<llama_token> tokens(text.size() + 8);
    int count = llama_tokenize(m_vocab, text.data(), int32_t(text.size()), tokens.data(), int32_t(tokens.size()), false,
                               special);
    // A negative count is the room needed, negated: -300 means the buffer must hold 300 tokens,
    // and the second call then fits.
    if (count < 0) {
        tokens.resize(size_t(-count));
        count = llama_tokenize(m_vocab, text.data(), int32_t(text.size()), tokens.data(), int32_t(tokens.size()), false,
                               special);
    }
    if (count < 0)
        throw GenerationError("failed", "the text could not be tokenized");
    tokens.resize(size_t(count));
    return tokens;
}

// Renders the template around the two marks, finds them again and tokenizes the five stretches
// apart: template, instructions, template, prompt, template.
std::vector<int32_t> LanguageModelRuntime::promptTokens(const std::string &instructions,
                                                        const std::string &prompt) const
{
    const llama_chat_message messages[] = {{"system", instructionsMark}, {"user", promptMark}};
    std::string rendered(4096, '\0');
    int length = llama_chat_apply_template(m_template.c_str(), messages, 2, true, rendered.data(),
                                           int32_t(rendered.size()));
    // The call returns the full length even when the buffer was too short, so a longer result is
    // rendered once more into a buffer of that size.
    if (length > int(rendered.size())) {
        rendered.resize(size_t(length));
        length = llama_chat_apply_template(m_template.c_str(), messages, 2, true, rendered.data(),
                                           int32_t(rendered.size()));
    }
    if (length < 0)
        throw GenerationError("failed", "the model's chat template is not supported");
    rendered.resize(size_t(length));

    // Both marks must be there and in this order, as the stretches are cut out by their positions.
    const size_t first = rendered.find(instructionsMark);
    const size_t second = rendered.find(promptMark);
    if (first == std::string::npos || second == std::string::npos || second < first)
        throw GenerationError("failed", "the model's chat template drops the instructions");
    const size_t firstEnd = first + std::char_traits<char>::length(instructionsMark);
    const size_t secondEnd = second + std::char_traits<char>::length(promptMark);

    std::vector<llama_token> tokens;
    // A template may write the start token itself. It is added here just when the rendered text
    // does not begin with its spelling, so the model does not see it twice.
    if (llama_vocab_get_add_bos(m_vocab)) {
        const llama_token bos = llama_vocab_bos(m_vocab);
        std::string bosText(64, '\0');
        const int bosLength = llama_token_to_piece(m_vocab, bos, bosText.data(), int32_t(bosText.size()), 0, true);
        bosText.resize(size_t(std::max(bosLength, 0)));
        if (bosText.empty() || rendered.compare(0, bosText.size(), bosText) != 0)
            tokens.push_back(bos);
    }
    const auto append = [&tokens](const std::vector<llama_token> &more) {
        tokens.insert(tokens.end(), more.begin(), more.end());
    };
    // The template's own stretches are read for control tokens, which mark the turns of the chat;
    // the request's texts are not.
    append(tokenize(rendered.substr(0, first), true));
    append(tokenize(instructions, false));
    append(tokenize(rendered.substr(firstEnd, second - firstEnd), true));
    append(tokenize(prompt, false));
    append(tokenize(rendered.substr(secondEnd), true));
    return tokens;
}

// Shortens the context's memory and the list alike. The list may end up shorter than `count`, even
// empty, so callers that need the real length must read it afterwards.
void LanguageModelRuntime::keepEvaluated(size_t count)
{
    if (count >= m_evaluated.size())
        return;
    // A memory that cannot drop a tail (a recurrent model's) starts over.
    if (!llama_memory_seq_rm(llama_get_memory(m_context), 0, llama_pos(count), -1)) {
        llama_memory_clear(llama_get_memory(m_context), true);
        count = 0;
    }
    m_evaluated.resize(count);
}

// Goes in pieces of at most `m_batch` tokens, the batch size the context was created with: 1200
// tokens go as 512, 512 and 176. The list grows after each piece that succeeded, and logits are
// kept for the last token of a piece.
void LanguageModelRuntime::evaluate(const llama_token *tokens, size_t count)
{
    for (size_t offset = 0; offset < count; offset += size_t(m_batch)) {
        const auto batch = int32_t(std::min(count - offset, size_t(m_batch)));
        if (llama_decode(m_context, llama_batch_get_one(const_cast<llama_token *>(tokens + offset), batch)) != 0) {
            // What a failed step left behind is unknown: start over next time.
            llama_memory_clear(llama_get_memory(m_context), true);
            m_evaluated.clear();
            throw GenerationError("failed", "the model could not evaluate its input");
        }
        m_evaluated.insert(m_evaluated.end(), tokens + offset, tokens + offset + batch);
    }
}

// Fills the batch by hand because the one-line helper gives logits for the last token alone, while
// checking guesses needs a row for each. The tokens must fit one batch, as they are not split
// here.
void LanguageModelRuntime::evaluateEach(const std::vector<llama_token> &tokens)
{
    llama_batch batch = llama_batch_init(int32_t(tokens.size()), 0, 1);
    for (size_t index = 0; index < tokens.size(); ++index) {
        batch.token[index] = tokens[index];
        // Positions continue after the tokens already held: with 100 evaluated, the first one here
        // gets position 100.
        batch.pos[index] = llama_pos(m_evaluated.size() + index);
        batch.n_seq_id[index] = 1;
        batch.seq_id[index][0] = 0;
        batch.logits[index] = true;
    }
    batch.n_tokens = int32_t(tokens.size());
    const int32_t status = llama_decode(m_context, batch);
    // Freed before the status is looked at, so that the throw below does not leak it.
    llama_batch_free(batch);
    if (status != 0) {
        llama_memory_clear(llama_get_memory(m_context), true);
        m_evaluated.clear();
        throw GenerationError("failed", "the model could not evaluate its input");
    }
    m_evaluated.insert(m_evaluated.end(), tokens.begin(), tokens.end());
}

// Reads what the grammar allows next without choosing anything, so the sampler stays where the
// reply is. An empty result means the caller takes a plain step.
std::vector<llama_token> LanguageModelRuntime::forcedTokens(const ConstrainedGreedy &sampler, size_t limit) const
{
    if (limit == 0)
        return {};
    // A key and its quote are a few tokens; a longer run would rarely be
    // guessed right to its end.
    constexpr size_t longestText = 64;
    const std::string text = sampler.forcedText(longestText);
    if (text.empty())
        return {};
    std::vector<llama_token> tokens = tokenize(text, false);
    // A cut guess is still useful, since its tokens are checked from the front and do not depend
    // on the ones after them.
    if (tokens.size() > limit)
        tokens.resize(limit);
    return tokens;
}

// Control tokens give an empty piece, as they are not asked to be rendered. A piece over 64 bytes
// is fetched again at the size reported.
std::string LanguageModelRuntime::pieceOf(llama_token token) const
{
    std::string piece(64, '\0');
    int length = llama_token_to_piece(m_vocab, token, piece.data(), int32_t(piece.size()), 0, false);
    if (length < 0) {
        piece.resize(size_t(-length));
        length = llama_token_to_piece(m_vocab, token, piece.data(), int32_t(piece.size()), 0, false);
    }
    piece.resize(size_t(std::max(length, 0)));
    return piece;
}

// Checks that can refuse a request come before the context is touched, so a refused one leaves the
// evaluated tokens for the next to reuse.
Generation LanguageModelRuntime::generate(const GenerationRequest &request)
{
    if (request.maximumTokens < 1)
        throw GenerationError("invalidRequest", "the response token cap must be positive");
    for (const int threads : {request.threads, request.replyThreads}) {
        if (threads < 0 || threads > LM_GGML_MAX_N_THREADS)
            throw GenerationError("invalidRequest", "the thread count is out of range");
    }
    Generation result;
    std::vector<llama_token> tokens = promptTokens(request.instructions, request.prompt);
    result.promptTokens = int(tokens.size());
    // The whole cap is reserved beforehand: with a context of 8192 and a cap of 1000, the prompt
    // may have 7192 tokens.
    if (tokens.empty() || tokens.size() + size_t(request.maximumTokens) > size_t(contextTokens()))
        throw GenerationError("contextOverflow", "the prompt and the reply do not fit the model's context");

    std::unique_ptr<ConstrainedGreedy> sampler;
    try {
        sampler = std::make_unique<ConstrainedGreedy>(m_vocab, request.grammar, m_pieces.get());
    } catch (const std::invalid_argument &) {
        throw GenerationError("invalidRequest", "the schema's grammar was refused");
    }
    m_team->resize(request.threads > 0 ? request.threads : m_defaultThreads, request.replyThreads);
    result.promptThreads = m_team->promptThreads();
    result.replyThreads = m_team->replyThreads();
    m_team->spin(request.spin);
    result.spinCount = m_team->spinCount();
    m_team->computePrompt();

    // The last prompt token is always evaluated again: its logits start the reply.
    const auto shared = std::mismatch(tokens.begin(), tokens.end() - 1, m_evaluated.begin(), m_evaluated.end()).first;
    keepEvaluated(size_t(shared - tokens.begin()));
    // Read from the list and not from the match, because a memory that cannot drop its tail has
    // started over and nothing was reused.
    result.reusedPromptTokens = int(m_evaluated.size());
    const auto promptStart = std::chrono::steady_clock::now();
    evaluate(tokens.data() + m_evaluated.size(), tokens.size() - m_evaluated.size());
    result.promptSeconds = secondsSince(promptStart);
    m_team->computeReply();

    const auto generationStart = std::chrono::steady_clock::now();
    const float *logits = llama_get_logits_ith(m_context, -1);
    // A token chosen while a guess was checked, not evaluated yet.
    std::optional<llama_token> checked;
    GuessBudget guesses;
    const auto append = [&](llama_token token) {
        ++result.generatedTokens;
        result.text += pieceOf(token);
    };
    while (result.generatedTokens < request.maximumTokens) {
        // A token left over from a refused guess was already chosen by the sampler; asking again
        // would choose a second time for the same place.
        const llama_token token = checked ? *checked : sampler->next(logits);
        checked.reset();
        if (token < 0)
            throw GenerationError("failed", "no token can continue the reply");
        // Tested before appending, so the end token is neither counted nor written to the text.
        if (llama_vocab_is_eog(m_vocab, token))
            break;
        append(token);
        // The last token allowed is not evaluated, since no choice follows that would need its
        // logits.
        if (result.generatedTokens == request.maximumTokens)
            break;
        std::vector<llama_token> step{token};
        if (request.batchForcedTokens) {
            const std::vector<llama_token> guessed = forcedTokens(
                *sampler, std::min(guesses.allowance(), size_t(request.maximumTokens - result.generatedTokens)));
            step.insert(step.end(), guessed.begin(), guessed.end());
        }
        const auto stepStart = std::chrono::steady_clock::now();
        if (step.size() == 1) {
            evaluate(&token, 1);
            logits = llama_get_logits_ith(m_context, -1);
            guesses.recordStep(secondsSince(stepStart));
            continue;
        }
        // Say the step is t, a, b, c and the model chooses a, then x. Then a is appended, x waits
        // in `checked`, `kept` ends at 2, and b and c are dropped from the context.
        evaluateEach(step);
        const double batchSeconds = secondsSince(stepStart);
        // Each guess stands only where the model, seeing the tokens before
        // it, makes the same choice.
        size_t kept = 1;
        for (; kept < step.size() && result.generatedTokens < request.maximumTokens; ++kept) {
            // The row at `kept - 1` belongs to the token before the guess, so the first guess is
            // judged by the logits of the token that was really chosen.
            const llama_token next = sampler->next(llama_get_logits_ith(m_context, int32_t(kept - 1)));
            if (next != step[kept]) {
                // An end token or a negative result differs from the guess too and is dealt with
                // at the head of the loop.
                checked = next;
                break;
            }
            append(next);
            ++result.batchedTokens;
        }
        // `kept` starts at 1 for the chosen token, which is no guess, so one is taken off both
        // counts.
        guesses.recordGuess(step.size() - 1, kept - 1, batchSeconds);
        result.guessedTokens += int(step.size() - 1);
        // Refused tokens must leave the context before the next evaluation, or the reply would
        // continue after text it does not contain.
        keepEvaluated(m_evaluated.size() - (step.size() - kept));
        // When every guess stood, this is the row of the last one and the next choice is made from
        // it.
        logits = llama_get_logits_ith(m_context, int32_t(kept - 1));
    }
    result.generationSeconds = secondsSince(generationStart);
    return result;
}

} // namespace vrell::helper
