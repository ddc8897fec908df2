// The language-model runtime's reply under a schema's grammar, token by token
// and with the text the grammar forces guessed and evaluated in batches, on
// the same model and prompt, taking turns for a few rounds. Started by
// vrell-bench-language-model, which hands it the draft's schema; like the
// helper it alone links the runtime. The shape "bounded" bounds every string
// and list of the schema to the sizes a real part's draft has: random
// weights then write the draft's whole skeleton, whose keys the grammar
// forces, instead of running on in the first string ("as-sent").
// First it prices a guess: a batch of one token and n guessed ones, all
// refused (the context then keeps only the first), beside a step of one
// token, taking turns, in steps. Then, for the shape, each round's time one
// by one and batched and their ratio, the tokens guessed and kept, and the
// median ratio. Random weights refuse most guesses a trained model would
// keep, so the ratio here is near the lever's worst.
// The threads are the helper's: a reply's team, and the prompt's.
// SHAPE "price" prices the guesses only. A figure that is not a number (a
// step that took no time) ends it with status 2.
//   vrell-bench-forced-tokens MODEL REPLY-THREADS PROMPT-THREADS SCHEMA-FILE SHAPE PROMPT-BYTES MAX-TOKENS ROUNDS

#include "LanguageModelRuntime.h"
#include "SchemaGrammar.h"
#include "ThreadTeam.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <llama.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

using vrell::helper::Generation;
using vrell::helper::GenerationRequest;
using vrell::helper::LanguageModelRuntime;
using vrell::helper::ThreadTeam;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

nlohmann::ordered_json bounded(nlohmann::ordered_json schema, const std::string &name = {})
{
    static const std::map<std::string, int> stringLengths{
        {"title", 48}, {"overview", 240}, {"language", 5}, {"text", 80}, {"task", 60}, {"owner", 12}, {"due", 16}};
    static const std::map<std::string, int> listLengths{
        {"titleSegmentIDs", 1}, {"overviewSegmentIDs", 2}, {"decisions", 2},       {"actionItems", 2},
        {"openQuestions", 1},   {"reversed", 1},           {"sourceSegmentIDs", 2}};
    const auto lengthOf = [&name](const std::map<std::string, int> &lengths, int otherwise) {
        const auto found = lengths.find(name);
        return found == lengths.end() ? otherwise : found->second;
    };
    const std::string type = schema.value("type", "");
    if (type == "string")
        schema["maxLength"] = lengthOf(stringLengths, 4);
    if (type == "array") {
        schema["minItems"] = schema["maxItems"] = lengthOf(listLengths, 1);
        schema["items"] = bounded(schema["items"]);
    }
    if (type == "object") {
        for (auto &[key, value] : schema["properties"].items())
            value = bounded(value, key);
    }
    return schema;
}

std::string transcript(size_t bytes)
{
    std::string text;
    for (int segment = 1; text.size() < bytes; ++segment)
        text += "[s" + std::to_string(segment) + " " + std::to_string(segment * 5)
            + ".0] You: We should move the launch review to Thursday and ask design for the budget.\n";
    return text;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One batch of `tokens` after `position`, with logits at each of them as a
// guess is checked, then the context cut back to the first of them.
double refusedBatchSeconds(llama_context *context, int position, int tokens)
{
    const int vocabulary = llama_vocab_n_tokens(llama_model_get_vocab(llama_get_model(context)));
    llama_batch batch = llama_batch_init(tokens, 0, 1);
    for (int index = 0; index < tokens; ++index) {
        batch.token[index] = (position * 31 + index) % vocabulary;
        batch.pos[index] = position + index;
        batch.n_seq_id[index] = 1;
        batch.seq_id[index][0] = 0;
        batch.logits[index] = true;
    }
    batch.n_tokens = tokens;
    const auto start = std::chrono::steady_clock::now();
    const int32_t status = llama_decode(context, batch);
    llama_memory_seq_rm(llama_get_memory(context), 0, position + 1, -1);
    const double seconds = secondsSince(start);
    llama_batch_free(batch);
    if (status != 0)
        std::abort();
    return seconds;
}

bool allFinite(const std::vector<double> &figures)
{
    return std::all_of(figures.begin(), figures.end(), [](double figure) { return std::isfinite(figure); });
}

// What a refused guess of each size costs beside a step, after a prompt of
// `promptTokens`, on the helper's teams; whether every figure is a number.
bool priceRefusedGuesses(const char *modelPath, int replyThreads, int promptThreads, int promptTokens, int rounds)
{
    llama_model *model = llama_model_load_from_file(modelPath, llama_model_default_params());
    if (!model)
        std::abort();
    llama_context_params params = llama_context_default_params();
    params.n_ctx = 8192;
    params.n_batch = params.n_ubatch = 512;
    params.no_perf = true;
    llama_context *context = llama_init_from_model(model, params);
    if (!context)
        std::abort();
    bool finite = false;
    {
        ThreadTeam team(context, replyThreads, promptThreads);
        std::vector<llama_token> prompt(size_t(std::max(promptTokens, 1)));
        for (size_t index = 0; index < prompt.size(); ++index)
            prompt[index] = llama_token(index * 7919 % size_t(llama_vocab_n_tokens(llama_model_get_vocab(model))));
        for (size_t offset = 0; offset < prompt.size(); offset += 512) {
            const auto count = int32_t(std::min<size_t>(512, prompt.size() - offset));
            if (llama_decode(context, llama_batch_get_one(prompt.data() + offset, count)) != 0)
                std::abort();
        }
        team.computeReply();
        int position = int(prompt.size());
        const int guesses[] = {1, 2, 4, 8, 16};
        std::map<int, std::vector<double>> ratios;
        std::vector<double> steps;
        // Each guess's batch beside the step right before it.
        for (int round = 0; round < std::max(rounds, 5); ++round) {
            for (const int guess : guesses) {
                const double step = refusedBatchSeconds(context, position++, 1);
                ratios[guess].push_back(refusedBatchSeconds(context, position++, 1 + guess) / step);
                steps.push_back(step);
            }
        }
        std::vector<double> figures{median(steps)};
        std::printf("  a step of one token: %.1f ms; a batch with a guess of n tokens, all refused, in steps:",
                    1e3 * figures.back());
        for (const int guess : guesses) {
            figures.push_back(median(ratios[guess]));
            std::printf("  n=%d %.2f", guess, figures.back());
        }
        std::printf("\n");
        std::fflush(stdout);
        finite = allFinite(figures);
    }
    llama_free(context);
    llama_model_free(model);
    return finite;
}

// The reply under the schema's grammar one by one and batched, in turns;
// whether every figure is a number.
bool compare(const char *modelPath, int replyThreads, int promptThreads, const char *schemaPath,
             const std::string &shape, const std::string &prompt, int maximumTokens, int rounds)
{
    LanguageModelRuntime::Options options;
    options.threads = replyThreads;
    LanguageModelRuntime runtime(modelPath, options);
    std::ifstream schemaFile(schemaPath);
    std::stringstream schema;
    schema << schemaFile.rdbuf();
    nlohmann::ordered_json draft = nlohmann::ordered_json::parse(schema.str());
    if (shape == "bounded")
        draft = bounded(draft);
    const std::string grammar = vrell::helper::SchemaGrammar::of(draft);
    std::vector<double> ratios;
    // The prompt is evaluated once; every request after the first reuses it.
    runtime.generate({"Write the notes as JSON.", prompt, 1, {}, promptThreads});
    for (int round = 0; round < rounds; ++round) {
        Generation oneByOne;
        Generation batched;
        for (const bool batching : {false, true}) {
            GenerationRequest request{"Write the notes as JSON.", prompt, maximumTokens, grammar, promptThreads};
            request.batchForcedTokens = batching;
            (batching ? batched : oneByOne) = runtime.generate(request);
        }
        ratios.push_back(batched.generationSeconds / oneByOne.generationSeconds);
        std::printf("  %s, round %d: %d tokens; one by one %.2f s, batched %.2f s (%d guessed, %d kept): %.3fx\n",
                    shape.c_str(), round, batched.generatedTokens, oneByOne.generationSeconds,
                    batched.generationSeconds, batched.guessedTokens, batched.batchedTokens, ratios.back());
        std::fflush(stdout);
    }
    std::printf("  %s: batched takes %.3fx the time of one by one (median of %d rounds; %.3fx to %.3fx)\n",
                shape.c_str(), median(ratios), rounds, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    return allFinite(ratios);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 9) {
        std::fputs("usage: vrell-bench-forced-tokens MODEL REPLY-THREADS PROMPT-THREADS SCHEMA-FILE SHAPE PROMPT-BYTES "
                   "MAX-TOKENS ROUNDS\n",
                   stderr);
        return 64;
    }
    llama_log_set([](lm_ggml_log_level, const char *, void *) {}, nullptr);
    llama_backend_init();
    const int replyThreads = std::atoi(argv[2]);
    const int promptThreads = std::atoi(argv[3]);
    const std::string shape = argv[5];
    const std::string prompt = transcript(size_t(std::atoi(argv[6])));
    const int maximumTokens = std::atoi(argv[7]);
    const int rounds = std::max(1, std::atoi(argv[8]));
    const bool finite = shape == "price"
        ? priceRefusedGuesses(argv[1], replyThreads, promptThreads, int(prompt.size()), rounds)
        : compare(argv[1], replyThreads, promptThreads, argv[4], shape, prompt, maximumTokens, rounds);
    llama_backend_free();
    return finite ? 0 : 2;
}
