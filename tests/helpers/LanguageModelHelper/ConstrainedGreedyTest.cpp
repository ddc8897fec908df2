/*
 * Runs two ConstrainedGreedy objects side by side on the same logits and requires the same token
 * from both at each step. The one given TokenPieces can use the forced text, while the one without
 * serves as the reference. The tiny model supplies only the vocabulary; nothing is decoded. Each
 * object carries its own state through a reply, so both need the same sequence of calls and a
 * fresh pair starts each reply.
 */
#include "ConstrainedGreedy.h"
#include "SchemaGrammar.h"
#include "TinyModelFile.h"
#include "TokenPieces.h"

#include <gtest/gtest.h>
#include <llama.h>
#include <memory>
#include <random>

using vrell::helper::ConstrainedGreedy;
using vrell::helper::SchemaGrammar;
using vrell::helper::TokenPieces;
using vrell::helper::testing::TinyModelFile;

// Where the grammar forces the text, the choice among the tokens that text
// allows must be the one the whole vocabulary's masks give. Random logits
// refuse the most likely token almost every step, so both ways run often.
TEST(ConstrainedGreedyTest, ForcedTextChoosesAsTheWholeVocabularyDoes)
{
    const TinyModelFile tiny;
    ASSERT_TRUE(tiny.generated());
    llama_log_set([](lm_ggml_log_level, const char *, void *) {}, nullptr);
    llama_backend_init();
    const std::unique_ptr<llama_model, decltype(&llama_model_free)> model(
        llama_model_load_from_file(tiny.path().c_str(), llama_model_default_params()), llama_model_free);
    ASSERT_TRUE(model);
    const llama_vocab *vocab = llama_model_get_vocab(model.get());
    const TokenPieces pieces(vocab);
    const int tokens = llama_vocab_n_tokens(vocab);

    // ordered_json keeps the properties as written, where plain json would sort the keys.
    const nlohmann::ordered_json action = nlohmann::ordered_json::parse(R"({"type":"object","properties":{
        "task":{"type":"string","maxLength":12},"owner":{"type":"string","maxLength":8},
        "due":{"type":"string","maxLength":8},
        "sourceSegmentIDs":{"type":"array","items":{"type":"string","maxLength":4},"maxItems":2}},
        "required":["task","sourceSegmentIDs"],"additionalProperties":false})");
    // The second grammar alternates a long fixed sentence with up to six free characters, so
    // forced and free stretches follow each other closely.
    const std::string grammars[] = {
        SchemaGrammar::of(action),
        R"(root ::= ("Decision: launch on Monday. Owner: Ana Lopez. " [a-z ]{0,6} ". ")+)",
    };
    // The fixed seed repeats the same logits on each run, so a failing step can be reproduced.
    std::mt19937 random(7);
    std::normal_distribution<float> logit(0, 2);
    int forcedSteps = 0;
    for (const std::string &grammar : grammars) {
        for (int reply = 0; reply < 20; ++reply) {
            ConstrainedGreedy shortcut(vocab, grammar, &pieces);
            ConstrainedGreedy everyToken(vocab, grammar);
            std::vector<float> logits(static_cast<size_t>(tokens));
            for (int step = 0; step < 200; ++step) {
                for (float &value : logits)
                    value = logit(random);
                // Asked before next(), which moves the grammar on to the following position.
                forcedSteps += everyToken.forcedText(8).empty() ? 0 : 1;
                const int32_t expected = everyToken.next(logits.data());
                ASSERT_EQ(shortcut.next(logits.data()), expected) << grammar << " step " << step;
                if (expected < 0 || llama_vocab_is_eog(vocab, expected))
                    break;
            }
        }
    }
    // At most 2 × 20 × 200 = 8000 steps are compared. Without enough forced ones among them,
    // agreement would say little about the shortcut.
    EXPECT_GT(forcedSteps, 100);
    llama_backend_free();
}
