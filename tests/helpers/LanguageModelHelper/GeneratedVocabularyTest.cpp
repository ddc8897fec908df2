#include "TinyModelFile.h"

#include <gtest/gtest.h>
#include <llama.h>
#include <string>
#include <vector>

using vrell::helper::testing::TinyModelFile;

namespace {

const char *const learntFrom = "Create faithful notes from evidence. We should move the launch review to Thursday.\n"
                               "[s12 60.0-64.8] You: I can send the final budget numbers to finance.\n"
                               "{\"sourceSegmentIDs\": [\"s1\"], \"title\": \"Launch planning\"}\n";

class GeneratedVocabulary : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        model = new TinyModelFile(learntFrom);
        ASSERT_TRUE(model->generated());
        llama_log_set([](lm_ggml_log_level, const char *, void *) {}, nullptr);
        loaded = llama_model_load_from_file(model->path().c_str(), llama_model_default_params());
        ASSERT_NE(loaded, nullptr);
    }
    static void TearDownTestSuite()
    {
        llama_model_free(loaded);
        delete model;
    }

    static std::vector<std::string> pieces(const std::string &text)
    {
        const llama_vocab *vocab = llama_model_get_vocab(loaded);
        std::vector<llama_token> tokens(text.size() + 8);
        const int count = llama_tokenize(vocab, text.data(), int32_t(text.size()), tokens.data(),
                                         int32_t(tokens.size()), false, false);
        std::vector<std::string> result;
        for (int index = 0; index < count; ++index) {
            char piece[64];
            const int length = llama_token_to_piece(vocab, tokens[size_t(index)], piece, sizeof piece, 0, false);
            result.emplace_back(piece, size_t(std::max(length, 0)));
        }
        return result;
    }

    static TinyModelFile *model;
    static llama_model *loaded;
};

TinyModelFile *GeneratedVocabulary::model = nullptr;
llama_model *GeneratedVocabulary::loaded = nullptr;

} // namespace

// A vocabulary learnt from a text makes a token of each of its words with
// the space before it, as a real tokenizer does of common words, where the
// byte-level one made a token of about every byte; digits stay single and
// camel-case names come apart where real vocabularies cut them.
TEST_F(GeneratedVocabulary, WordsOfTheTextItLearntFromAreOneTokenEach)
{
    const struct {
        std::string text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"We should move the launch review to Thursday.",
         {"We", " should", " move", " the", " launch", " review", " to", " Thursday", "."}},
        {"[s12 60.0-64.8] You:",
         {"[", "s", "1", "2", " ", "6", "0", ".", "0", "-", "6", "4", ".", "8", "]", " You", ":"}},
        {"\"sourceSegmentIDs\"", {"\"", "source", "Segment", "IDs", "\""}},
    };
    for (const auto &example : cases)
        EXPECT_EQ(pieces(example.text), example.pieces) << example.text;
}

// Text it never saw still comes out byte for byte.
TEST_F(GeneratedVocabulary, OtherTextStillReadsBackUnchanged)
{
    const std::string unseen = "Zebras quizzically jumped über 42 ramparts!";
    std::string joined;
    for (const std::string &piece : pieces(unseen))
        joined += piece;
    EXPECT_EQ(joined, unseen);
    EXPECT_GT(pieces(unseen).size(), 20u);
}
