// The language-model helper: loads one GGUF model and answers generation
// requests, one JSON object per line on standard input and output. The
// application starts it on demand, kills it to cancel a request, and it exits
// by itself after an idle time so that the model's memory is returned.

#include "LanguageModelRuntime.h"
#include "SchemaGrammar.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <llama.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

using nlohmann::ordered_json;
using vrell::helper::Generation;
using vrell::helper::GenerationError;
using vrell::helper::LanguageModelRuntime;

namespace {

// An idle time of zero or less means waiting without a limit; the context and thread counts must
// be positive.
struct Arguments {
    std::string modelPath;
    int idleSeconds = 60;
    LanguageModelRuntime::Options runtime;
};

// Invalid UTF-8 in a string is replaced instead of making dump throw, and line breaks inside
// strings are escaped, so one message stays one line. The flush is needed because standard output
// to a pipe is buffered and the reader would otherwise wait for the reply.
void writeLine(const ordered_json &message)
{
    const std::string line = message.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

bool parseArguments(int argc, char **argv, Arguments &arguments)
{
    // Options come as name and value pairs. With "--model" alone argc is 2, the loop does not run,
    // and the odd-count check below refuses the call.
    for (int index = 1; index + 1 < argc; index += 2) {
        const std::string name = argv[index];
        const char *value = argv[index + 1];
        if (name == "--model")
            arguments.modelPath = value;
        else if (name == "--idle-seconds")
            arguments.idleSeconds = std::atoi(value);
        else if (name == "--context")
            arguments.runtime.contextTokens = std::atoi(value);
        else if (name == "--threads")
            arguments.runtime.threads = std::atoi(value);
        else
            return false;
    }
    // atoi gives 0 for text that is no number, so such a context or thread count is refused here
    // as well.
    return argc % 2 == 1 && !arguments.modelPath.empty() && arguments.runtime.contextTokens > 0
        && arguments.runtime.threads > 0;
}

// Reads one line from standard input, waiting at most the idle time for its
// first byte. False at end of input or after the idle time.
class LineReader {
public:
    // poll takes milliseconds, and a negative timeout makes it wait forever.
    explicit LineReader(int idleSeconds)
        : m_idleMilliseconds(idleSeconds > 0 ? idleSeconds * 1000 : -1)
    {
    }

    bool next(std::string &line)
    {
        for (;;) {
            // One read may bring several lines, so the buffer is searched before waiting. If
            // "a\nb\n" arrives at once, this call returns "a" and the next one returns "b" without
            // a poll.
            const size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return true;
            }
            pollfd input{STDIN_FILENO, POLLIN, 0};
            // The idle time applies only while nothing is buffered; once part of a line has
            // arrived, the rest is awaited without a limit.
            const int ready = poll(&input, 1, m_buffer.empty() ? m_idleMilliseconds : -1);
            // A signal is no end of input; the wait starts again with the full time.
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            char chunk[65536];
            const ssize_t count = read(STDIN_FILENO, chunk, sizeof chunk);
            if (count < 0 && errno == EINTR)
                continue;
            // At end of input, a last line without its newline is dropped.
            if (count <= 0)
                return false;
            m_buffer.append(chunk, size_t(count));
        }
    }

private:
    int m_idleMilliseconds;
    std::string m_buffer;
};

// A missing or wrongly typed field makes at, get or value throw a JSON exception, which main
// reports as invalidRequest. The fields read through value may be absent.
ordered_json answer(LanguageModelRuntime &runtime, const ordered_json &request)
{
    vrell::helper::GenerationRequest generation{request.at("instructions").get<std::string>(),
                                                request.at("prompt").get<std::string>(),
                                                request.at("maximumResponseTokens").get<int>(),
                                                {},
                                                request.value("threads", 0),
                                                request.value("replyThreads", 0),
                                                request.value("spin", true)};
    if (request.contains("schema") && !request.at("schema").is_null()) {
        try {
            generation.grammar = vrell::helper::SchemaGrammar::of(request.at("schema"));
        } catch (const std::exception &error) {
            // The converter's exceptions are rewrapped here, since main would otherwise report a
            // bad schema as "failed" and not as the caller's mistake.
            throw GenerationError("invalidRequest", std::string("the schema was refused: ") + error.what());
        }
    }
    const Generation reply = runtime.generate(generation);
    return {{"text", reply.text},
            {"promptTokens", reply.promptTokens},
            {"reusedPromptTokens", reply.reusedPromptTokens},
            {"generatedTokens", reply.generatedTokens},
            {"batchedTokens", reply.batchedTokens},
            {"guessedTokens", reply.guessedTokens},
            {"promptSeconds", reply.promptSeconds},
            {"generationSeconds", reply.generationSeconds},
            {"promptThreads", reply.promptThreads},
            {"replyThreads", reply.replyThreads},
            {"spinCount", reply.spinCount}};
}

// Messages go to standard error because standard output carries the protocol.
void quietLog(lm_ggml_log_level level, const char *text, void *)
{
    if (level == LM_GGML_LOG_LEVEL_ERROR)
        std::fputs(text, stderr);
}

} // namespace

int main(int argc, char **argv)
{
    Arguments arguments;
    if (!parseArguments(argc, argv, arguments)) {
        std::fputs("usage: vrell-language-model --model FILE [--idle-seconds N] [--context N] [--threads N]\n", stderr);
        return 64;
    }
    llama_log_set(quietLog, nullptr);
    llama_backend_init();

    std::unique_ptr<LanguageModelRuntime> runtime;
    try {
        runtime = std::make_unique<LanguageModelRuntime>(arguments.modelPath, arguments.runtime);
    } catch (const std::exception &error) {
        writeLine({{"error", "modelUnreadable"}, {"message", error.what()}});
        return 2;
    }
    // This line tells the application that the model is loaded; a failed load sends an error line
    // in its place and exits with 2.
    writeLine({{"ready", true}, {"contextTokens", runtime->contextTokens()}});

    LineReader reader(arguments.idleSeconds);
    std::string line;
    while (reader.next(line)) {
        ordered_json reply;
        // With exceptions turned off, malformed text gives a discarded value, which is not an
        // object and so gets the invalidRequest answer below.
        ordered_json request = ordered_json::parse(line, nullptr, false);
        // The id is copied before anything can throw, so error replies carry it too.
        if (request.is_object() && request.contains("id"))
            reply["id"] = request["id"];
        try {
            if (!request.is_object())
                throw GenerationError("invalidRequest", "a request must be one JSON object");
            // update merges the result into the reply and so keeps the id. If answer throws,
            // nothing has been merged and the reply holds only the id and the error.
            reply.update(answer(*runtime, request));
        } catch (const GenerationError &error) {
            reply["error"] = error.code();
            reply["message"] = error.what();
        } catch (const ordered_json::exception &error) {
            // JSON exceptions derive from std::exception, so this handler has to stand before the
            // general one. A failed request ends only itself; the loop goes on with the next line.
            reply["error"] = "invalidRequest";
            reply["message"] = error.what();
        } catch (const std::exception &error) {
            reply["error"] = "failed";
            reply["message"] = error.what();
        }
        writeLine(reply);
    }
    llama_backend_free();
    return 0;
}
