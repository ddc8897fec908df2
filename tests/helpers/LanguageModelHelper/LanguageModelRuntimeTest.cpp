#include "LanguageModelRuntime.h"
#include "SchemaGrammar.h"
#include "TinyModelFile.h"

#include <gtest/gtest.h>
#include <llama.h>
#include <string>

using vrell::helper::Generation;
using vrell::helper::GenerationRequest;
using vrell::helper::LanguageModelRuntime;
using vrell::helper::SchemaGrammar;
using vrell::helper::testing::TinyModelFile;

namespace {

// A summary draft's shape: keys the grammar writes out, lists of objects
// with optional properties in their places.
const nlohmann::ordered_json draftSchema = nlohmann::ordered_json::parse(R"({
    "type": "object",
    "properties": {
        "title": {"type": "string"},
        "overview": {"type": "string"},
        "language": {"type": "string"},
        "titleSegmentIDs": {"type": "array", "items": {"type": "string"}},
        "decisions": {"type": "array", "items": {"type": "object", "properties": {
            "text": {"type": "string"},
            "sourceSegmentIDs": {"type": "array", "items": {"type": "string"}}},
            "required": ["text", "sourceSegmentIDs"], "additionalProperties": false}},
        "actionItems": {"type": "array", "items": {"type": "object", "properties": {
            "task": {"type": "string"},
            "owner": {"type": "string"},
            "due": {"type": "string"},
            "sourceSegmentIDs": {"type": "array", "items": {"type": "string"}}},
            "required": ["task", "sourceSegmentIDs"], "additionalProperties": false}}
    },
    "required": ["title", "overview", "language", "titleSegmentIDs", "decisions", "actionItems"],
    "additionalProperties": false
})");

// The tiny generated model, with the runtime's backend up and its log quiet.
class LanguageModelRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tiny.generated());
        llama_log_set([](lm_ggml_log_level, const char *, void *) {}, nullptr);
        llama_backend_init();
    }
    void TearDown() override { llama_backend_free(); }

    const TinyModelFile tiny;
};

} // namespace

// Forced text guessed and evaluated in batches must not change a reply: each
// guess stands only where the model makes the same choice token by token.
TEST_F(LanguageModelRuntimeTest, ForcedTokensInABatchGiveTheRepliesOfOneByOne)
{
    LanguageModelRuntime::Options options;
    options.contextTokens = 4096;
    options.threads = 1;
    // Each its own context, asked the same requests in the same order.
    LanguageModelRuntime batching(tiny.path(), options);
    LanguageModelRuntime stepping(tiny.path(), options);
    const auto oneByOne = [](GenerationRequest request) {
        request.batchForcedTokens = false;
        return request;
    };

    const std::string grammar = SchemaGrammar::of(draftSchema);
    int batchedTokens = 0;
    for (const char *prompt : {"[s1 0.0-4.0] You: Let's launch on Monday.",
                               "[s1 0.0-4.0] You: I'll send the report by Friday.\n[s2 4.0-6.0] Them: Thanks.",
                               "Merge these notes: {\"title\":\"Launch\"}", "x"}) {
        for (const int cap : {40, 400, 3000}) {
            const GenerationRequest request{"Write the notes as JSON.", prompt, cap, grammar, 1};
            const Generation expected = stepping.generate(oneByOne(request));
            const Generation reply = batching.generate(request);
            EXPECT_EQ(reply.text, expected.text) << prompt << " " << cap;
            EXPECT_EQ(reply.generatedTokens, expected.generatedTokens) << prompt << " " << cap;
            EXPECT_EQ(expected.batchedTokens, 0);
            batchedTokens += reply.batchedTokens;
        }
    }
    // Forced text between free stretches, whose choices follow what the
    // context holds.
    for (const char *forcedBetweenFree :
         {R"(root ::= ("Decision: launch on Monday. Owner: Ana Lopez. Due: Friday. " [a-z ]{0,40} ". ")+)",
          R"(root ::= "{\"sourceSegmentIDs\":[\"s" [0-9]{1,3} "\"],\"overview\":\"" [a-zA-Z ,.]* "\"}")"}) {
        const GenerationRequest request{"Write.", "Go on.", 300, forcedBetweenFree, 1};
        const Generation expected = stepping.generate(oneByOne(request));
        const Generation reply = batching.generate(request);
        EXPECT_EQ(reply.text, expected.text) << forcedBetweenFree;
        EXPECT_EQ(reply.generatedTokens, expected.generatedTokens) << forcedBetweenFree;
        batchedTokens += reply.batchedTokens;
    }
    // Free text has nothing forced.
    const Generation free = batching.generate({"Write.", "Go on.", 64, {}, 1});
    EXPECT_EQ(free.batchedTokens, 0);
    EXPECT_EQ(free.text, stepping.generate(oneByOne({"Write.", "Go on.", 64, {}, 1})).text);
    // The draft's keys were guessed and stood.
    EXPECT_GT(batchedTokens, 0);
}

// A request names its prompt's and its reply's teams, the reply's within the
// runtime's own count and the prompt's: on a busy machine a summary's reply
// runs on fewer threads than its prompt.
TEST_F(LanguageModelRuntimeTest, EachRequestComputesWithTheTeamsItNames)
{
    LanguageModelRuntime::Options options;
    options.threads = 3;
    LanguageModelRuntime runtime(tiny.path(), options);
    const struct {
        const char *request;
        int threads;
        int replyThreads;
        int promptTeam;
        int replyTeam;
    } cases[] = {
        {"the runtime's own count", 0, 0, 3, 3},
        {"a wide prompt, the reply at the runtime's count", 5, 0, 5, 3},
        {"a narrow reply", 5, 1, 5, 1},
        {"the same prompt, a wider reply", 5, 2, 5, 2},
        {"a reply wider than the runtime's count", 5, 4, 5, 3},
        {"a reply wider than its prompt", 2, 3, 2, 2},
        {"back to the runtime's own count", 0, 0, 3, 3},
    };
    for (const auto &team : cases) {
        GenerationRequest request{"Write.", "Go on.", 4, {}, team.threads};
        request.replyThreads = team.replyThreads;
        const Generation reply = runtime.generate(request);
        EXPECT_EQ(reply.promptThreads, team.promptTeam) << team.request;
        EXPECT_EQ(reply.replyThreads, team.replyTeam) << team.request;
        EXPECT_EQ(reply.generatedTokens, 4) << team.request;
    }
    // Its waiting threads sleep at once where it asks, and spin again as the
    // process started where the next one does not.
    GenerationRequest sleeping{"Write.", "Go on.", 4, {}, 2};
    sleeping.spin = false;
    const unsigned long long started = runtime.generate({"Write.", "Go on.", 4, {}, 2}).spinCount;
    EXPECT_GT(started, 0u);
    EXPECT_EQ(runtime.generate(sleeping).spinCount, 0u);
    EXPECT_EQ(runtime.generate({"Write.", "Go on.", 4, {}, 2}).spinCount, started);

    GenerationRequest outOfRange{"Write.", "Go on.", 4, {}};
    outOfRange.replyThreads = -1;
    EXPECT_THROW(runtime.generate(outOfRange), vrell::helper::GenerationError);
}
