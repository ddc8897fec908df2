// llama.cpp's own measurement loop (as its llama-bench runs it) on the
// library the helper links: a prompt of random tokens in batches, then
// single-token steps without sampling, with thread pools attached once (one
// for the prompt's batches, one for the single steps, as the helper keeps
// them). The language-model benchmark keeps it running beside the helper, on
// the same model and threads, and asks each in turn, so that both meet the
// same load. Each line on standard input asks for one measurement, "prompt
// N" (N tokens from an empty context, after one warm-up pass of that size as
// llama-bench makes) or "reply N D" (N steps after D tokens, which are
// evaluated untimed and kept for the next reply after as many); each is
// answered with a line of tokens per second, or "failed". "runtime N" has
// the helper's own runtime, loaded here on the same model and threads,
// evaluate a request's prompt of N bytes of text from an empty context: two
// processes meet the machine differently, this one process shows the code's
// difference alone. It is answered with its tokens per second and the count
// of its prompt's tokens, for a "prompt" of as many.
//   vrell-bench-language-model-loop MODEL PROMPT_THREADS REPLY_THREADS

#include "LanguageModelRuntime.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ggml-cpu.h>
#include <llama.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void quietLog(lm_ggml_log_level level, const char *text, void *)
{
    if (level == LM_GGML_LOG_LEVEL_ERROR)
        std::fputs(text, stderr);
}

class RandomTokens {
public:
    explicit RandomTokens(const llama_vocab *vocab)
        : m_pick(0, llama_vocab_n_tokens(vocab) - 1)
    {
    }
    llama_token next() { return m_pick(m_engine); }

private:
    std::mt19937 m_engine{42};
    std::uniform_int_distribution<llama_token> m_pick;
};

bool decode(llama_context *context, std::vector<llama_token> &tokens)
{
    constexpr size_t batch = 512;
    for (size_t offset = 0; offset < tokens.size(); offset += batch) {
        const auto count = int32_t(std::min(tokens.size() - offset, batch));
        if (llama_decode(context, llama_batch_get_one(tokens.data() + offset, count)) != 0)
            return false;
    }
    llama_synchronize(context);
    return true;
}

// The runtime's prompt speed on a request of `bytes` bytes of text; a new
// first line for each (`index`) keeps an earlier prompt from being reused.
bool runtimePrompt(vrell::helper::LanguageModelRuntime &runtime, int bytes, int threads, int index)
{
    const std::string line = "[s1 5.0-9.0] You: We should move the launch review to Thursday.\n";
    std::string text;
    while (text.size() < size_t(bytes))
        text += line;
    text.resize(size_t(bytes));
    try {
        const vrell::helper::Generation generation = runtime.generate(
            {"Prompt " + std::to_string(index) + ".\n", text, 1, {}, threads});
        const int evaluated = generation.promptTokens - generation.reusedPromptTokens;
        std::printf("%.3f %d\n", evaluated / generation.promptSeconds, evaluated);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fputs("usage: vrell-bench-language-model-loop MODEL PROMPT_THREADS REPLY_THREADS\n", stderr);
        return 64;
    }
    const int promptThreads = std::max(1, std::atoi(argv[2]));
    const int replyThreads = std::max(1, std::atoi(argv[3]));
    llama_log_set(quietLog, nullptr);
    llama_backend_init();
    llama_model *model = llama_model_load_from_file(argv[1], llama_model_default_params());
    if (!model)
        return 1;
    llama_context_params params = llama_context_default_params();
    params.n_ctx = 8192;
    params.n_batch = 512;
    params.n_ubatch = 512;
    params.n_threads = replyThreads;
    params.n_threads_batch = promptThreads;
    params.no_perf = true;
    llama_context *context = llama_init_from_model(model, params);
    if (!context)
        return 1;
    lm_ggml_threadpool_params promptParams = lm_ggml_threadpool_params_default(promptThreads);
    lm_ggml_threadpool *promptPool = lm_ggml_threadpool_new(&promptParams);
    lm_ggml_threadpool_params replyParams = lm_ggml_threadpool_params_default(replyThreads);
    lm_ggml_threadpool *replyPool = lm_ggml_threadpool_new(&replyParams);
    llama_attach_threadpool(context, replyPool, promptPool);

    std::unique_ptr<vrell::helper::LanguageModelRuntime> runtime;
    try {
        runtime = std::make_unique<vrell::helper::LanguageModelRuntime>(
            argv[1], vrell::helper::LanguageModelRuntime::Options{int(params.n_ctx), replyThreads});
    } catch (const std::exception &) {
        return 1;
    }
    int runtimePrompts = 0;

    RandomTokens random(llama_model_get_vocab(model));
    bool warm = false;
    // The tokens a reply's steps follow, kept from the last reply.
    int depth = 0;
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        char what[16];
        int tokens = 0;
        int wantedDepth = 0;
        if (std::sscanf(line, "%15s %d %d", what, &tokens, &wantedDepth) < 2 || tokens <= 0)
            break;
        const std::string kind = what;
        if (kind == "runtime") {
            if (!runtimePrompt(*runtime, tokens, promptThreads, runtimePrompts++))
                std::printf("failed\n");
            std::fflush(stdout);
            continue;
        }
        bool done = true;
        double seconds = 0;
        if (kind == "reply" && wantedDepth > 0 && wantedDepth == depth) {
            llama_memory_seq_rm(llama_get_memory(context), 0, depth, -1);
        } else {
            llama_memory_clear(llama_get_memory(context), true);
            depth = 0;
        }
        if (kind == "reply" && wantedDepth > depth) {
            std::vector<llama_token> before(static_cast<size_t>(wantedDepth));
            for (llama_token &token : before)
                token = random.next();
            done = decode(context, before);
            depth = wantedDepth;
        }
        if (kind == "prompt") {
            std::vector<llama_token> prompt(static_cast<size_t>(tokens));
            for (llama_token &token : prompt)
                token = random.next();
            if (!warm) {
                std::vector<llama_token> warmUp(prompt);
                done = decode(context, warmUp);
                llama_memory_clear(llama_get_memory(context), true);
                warm = true;
            }
            const auto start = std::chrono::steady_clock::now();
            done = done && decode(context, prompt);
            seconds = secondsSince(start);
        } else {
            const auto start = std::chrono::steady_clock::now();
            for (int step = 0; done && step < tokens; ++step) {
                std::vector<llama_token> one{random.next()};
                done = decode(context, one);
            }
            seconds = secondsSince(start);
        }
        if (done)
            std::printf("%.3f\n", tokens / seconds);
        else
            std::printf("failed\n");
        std::fflush(stdout);
    }

    llama_free(context);
    lm_ggml_threadpool_free(replyPool);
    lm_ggml_threadpool_free(promptPool);
    llama_model_free(model);
    llama_backend_free();
    return 0;
}
