// The language-model runtime's reply under a schema's grammar, token by token
// and with the text the grammar forces guessed and evaluated in batches, on
// the same model and prompt, taking turns for a few rounds. Started by
// vrell-bench-language-model, which hands it the draft's schema; like the
// helper it alone links the runtime. The shape "bounded" bounds every string
// and list of the schema to the sizes a real part's draft has: random
// weights then write the draft's whole skeleton, whose keys the grammar
// forces, instead of running on in the first string ("as-sent"). Prints the
// median generation seconds one by one and batched, the generated tokens and
// how many of them stood as guesses.
// The threads are the helper's: a reply's team, and the prompt's.
//   vrell-bench-forced-tokens MODEL REPLY-THREADS PROMPT-THREADS SCHEMA-FILE SHAPE PROMPT-BYTES MAX-TOKENS ROUNDS

#include "LanguageModelRuntime.h"
#include "SchemaGrammar.h"

#include <algorithm>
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
    LanguageModelRuntime::Options options;
    options.threads = std::atoi(argv[2]);
    const int promptThreads = std::atoi(argv[3]);
    LanguageModelRuntime runtime(argv[1], options);
    std::ifstream schemaFile(argv[4]);
    std::stringstream schema;
    schema << schemaFile.rdbuf();
    nlohmann::ordered_json draft = nlohmann::ordered_json::parse(schema.str());
    if (std::string(argv[5]) == "bounded")
        draft = bounded(draft);
    const std::string grammar = vrell::helper::SchemaGrammar::of(draft);
    const std::string prompt = transcript(size_t(std::atoi(argv[6])));
    const int maximumTokens = std::atoi(argv[7]);
    const int rounds = std::max(1, std::atoi(argv[8]));

    std::vector<double> oneByOne;
    std::vector<double> batched;
    Generation last;
    // The prompt is evaluated once; every request after the first reuses it.
    runtime.generate({"Write the notes as JSON.", prompt, 1, {}, promptThreads});
    for (int round = 0; round < rounds; ++round) {
        for (const bool batching : {false, true}) {
            GenerationRequest request{"Write the notes as JSON.", prompt, maximumTokens, grammar, promptThreads};
            request.batchForcedTokens = batching;
            const Generation reply = runtime.generate(request);
            (batching ? batched : oneByOne).push_back(reply.generationSeconds);
            if (batching)
                last = reply;
        }
    }
    std::printf("%.6f %.6f %d %d\n", median(oneByOne), median(batched), last.generatedTokens, last.batchedTokens);
    llama_backend_free();
    return 0;
}
