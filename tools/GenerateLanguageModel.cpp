// Writes a random-weight GGUF language model with a byte-level BPE
// vocabulary and a chatml chat template, through the runtime's own GGUF
// writer. "tiny" is the test model (a few hundred tokens, loads in
// milliseconds); the other presets have the dimensions of real instruct
// models, with their usual quantization, for the benchmark. With --text its
// merges are learnt from that file's text the way a real tokenizer's were
// learnt from a large one, until every word of it is one token (with its
// leading space), so that the text comes out in about the tokens a real
// tokenizer makes of it; without, a few hundred English and JSON merges leave
// about one token per byte.
//   vrell-generate-language-model <preset> <output.gguf> [seed] [--text FILE]

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ggml.h>
#include <gguf.h>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Dimensions {
    std::string architecture;
    int layers;
    int embedding;
    int feedForward;
    int heads;
    int kvHeads;
    int vocabulary;
    int context;
    bool tiedOutput;
    bool quantized;
    // Whether greedy replies lean towards closing JSON strings, arrays and
    // objects, so that a schema's grammar ends a reply within a few hundred
    // tokens although the schema bounds no length.
    bool closesJson;
};

const std::map<std::string, Dimensions> presets{
    {"tiny", {"llama", 2, 64, 128, 4, 2, 0, 8192, false, false, true}},
    {"qwen2.5-0.5b", {"qwen2", 24, 896, 4864, 14, 2, 151936, 32768, true, true, false}},
    {"qwen2.5-1.5b", {"qwen2", 28, 1536, 8960, 12, 2, 151936, 32768, true, true, false}},
    {"qwen2.5-7b", {"qwen2", 28, 3584, 18944, 28, 4, 152064, 32768, false, true, false}},
};

// GPT-2's printable stand-ins for the 256 byte values.
std::vector<std::string> byteTokens()
{
    std::vector<int> printable;
    for (int byte = '!'; byte <= '~'; ++byte)
        printable.push_back(byte);
    for (int byte = 0xA1; byte <= 0xAC; ++byte)
        printable.push_back(byte);
    for (int byte = 0xAE; byte <= 0xFF; ++byte)
        printable.push_back(byte);
    std::vector<int> codePoint(256, -1);
    for (int byte : printable)
        codePoint[size_t(byte)] = byte;
    int next = 256;
    for (int byte = 0; byte < 256; ++byte)
        if (codePoint[size_t(byte)] < 0)
            codePoint[size_t(byte)] = next++;
    std::vector<std::string> tokens;
    for (int byte = 0; byte < 256; ++byte) {
        const int cp = codePoint[size_t(byte)];
        std::string utf8;
        if (cp < 0x80) {
            utf8 += char(cp);
        } else {
            utf8 += char(0xC0 | (cp >> 6));
            utf8 += char(0x80 | (cp & 0x3F));
        }
        tokens.push_back(utf8);
    }
    return tokens;
}

// The pieces a qwen2-style pre-tokenizer cuts a text into before merging:
// a word with the one space or mark before it, single digits, runs of
// marks, runs of white space. Bytes above ASCII count as letters.
std::vector<std::string> preTokenized(const std::string &text)
{
    const auto letter = [](unsigned char c) { return std::isalpha(c) || c >= 0x80; };
    const auto digit = [](unsigned char c) { return std::isdigit(c) != 0; };
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    const auto newline = [](unsigned char c) { return c == '\n' || c == '\r'; };
    const auto at = [&text](size_t index) { return index < text.size() ? (unsigned char)text[index] : 0; };
    std::vector<std::string> pieces;
    size_t index = 0;
    while (index < text.size()) {
        const size_t start = index;
        const unsigned char c = at(index);
        if (letter(c) || (!newline(c) && !digit(c) && letter(at(index + 1)))) {
            ++index;
            while (letter(at(index)))
                ++index;
        } else if (digit(c)) {
            ++index;
        } else if (!space(c)
                   || (c == ' ' && at(index + 1) && !space(at(index + 1)) && !letter(at(index + 1))
                       && !digit(at(index + 1)))) {
            index += c == ' ' ? 1 : 0;
            while (at(index) && !space(at(index)) && !letter(at(index)) && !digit(at(index)))
                ++index;
            while (newline(at(index)))
                ++index;
        } else {
            while (space(at(index)))
                ++index;
            // A run of spaces leaves its last to the word after it.
            if (index < text.size() && index - start > 1 && !newline(at(index - 1)))
                --index;
        }
        pieces.push_back(text.substr(start, index - start));
    }
    return pieces;
}

// Byte-pair merges learnt from `text`, most frequent pair first, until every
// piece is one token. A merge never joins a lower-case letter to an
// upper-case one, as real vocabularies keep "Segment" of "sourceSegmentIDs"
// apart.
std::vector<std::pair<std::string, std::string>> learntMerges(const std::string &text,
                                                              const std::vector<std::string> &byteToken)
{
    std::map<std::string, long> pieceCounts;
    for (const std::string &piece : preTokenized(text))
        ++pieceCounts[piece];
    // Each piece as its symbols, and the bytes each symbol began as.
    struct Word {
        std::vector<std::string> symbols;
        std::vector<std::string> bytes;
        long count;
    };
    std::vector<Word> words;
    for (const auto &[piece, count] : pieceCounts) {
        Word word{{}, {}, count};
        for (const char byte : piece) {
            word.symbols.push_back(byteToken[size_t((unsigned char)byte)]);
            word.bytes.emplace_back(1, byte);
        }
        words.push_back(std::move(word));
    }
    const auto joinable = [](const std::string &leftBytes, const std::string &rightBytes) {
        return !(std::islower((unsigned char)leftBytes.back()) && std::isupper((unsigned char)rightBytes.front()));
    };
    std::vector<std::pair<std::string, std::string>> merges;
    for (;;) {
        std::map<std::pair<std::string, std::string>, long> pairCounts;
        for (const Word &word : words)
            for (size_t index = 0; index + 1 < word.symbols.size(); ++index)
                if (joinable(word.bytes[index], word.bytes[index + 1]))
                    pairCounts[{word.symbols[index], word.symbols[index + 1]}] += word.count;
        if (pairCounts.empty())
            break;
        auto best = pairCounts.begin();
        for (auto pair = pairCounts.begin(); pair != pairCounts.end(); ++pair)
            if (pair->second > best->second)
                best = pair;
        const auto [left, right] = best->first;
        merges.push_back(best->first);
        for (Word &word : words) {
            for (size_t index = 0; index + 1 < word.symbols.size(); ++index) {
                if (word.symbols[index] == left && word.symbols[index + 1] == right
                    && joinable(word.bytes[index], word.bytes[index + 1])) {
                    word.symbols[index] += right;
                    word.bytes[index] += word.bytes[index + 1];
                    word.symbols.erase(word.symbols.begin() + long(index) + 1);
                    word.bytes.erase(word.bytes.begin() + long(index) + 1);
                }
            }
        }
    }
    return merges;
}

struct Vocabulary {
    std::vector<std::string> tokens;
    std::vector<int32_t> types;
    std::vector<std::string> merges;
    int bos = 0;
    int eos = 0;
};

// A few hundred merges of frequent English and JSON pairs; "Ġ" is the space.
std::vector<std::pair<std::string, std::string>> commonMerges()
{
    const char *pairs[][2] = {
        {"t", "h"},   {"h", "e"},   {"i", "n"},    {"e", "r"},   {"a", "n"},   {"r", "e"},   {"o", "n"}, {"a", "t"},
        {"e", "n"},   {"n", "d"},   {"t", "i"},    {"e", "s"},   {"o", "r"},   {"t", "e"},   {"o", "f"}, {"e", "d"},
        {"i", "s"},   {"i", "t"},   {"a", "l"},    {"a", "r"},   {"s", "t"},   {"t", "o"},   {"n", "t"}, {"n", "g"},
        {"s", "e"},   {"h", "a"},   {"a", "s"},    {"o", "u"},   {"i", "o"},   {"l", "e"},   {"v", "e"}, {"c", "o"},
        {"m", "e"},   {"d", "e"},   {"h", "i"},    {"r", "i"},   {"r", "o"},   {"i", "c"},   {"n", "e"}, {"e", "a"},
        {"r", "a"},   {"c", "e"},   {"l", "i"},    {"c", "h"},   {"l", "l"},   {"b", "e"},   {"m", "a"}, {"s", "i"},
        {"o", "m"},   {"u", "r"},   {"Ġ", "t"},    {"Ġ", "a"},   {"Ġ", "s"},   {"Ġ", "w"},   {"Ġ", "c"}, {"Ġ", "o"},
        {"Ġ", "b"},   {"Ġ", "f"},   {"Ġ", "m"},    {"Ġ", "p"},   {"Ġ", "d"},   {"Ġ", "i"},   {"Ġ", "h"}, {"Ġ", "n"},
        {"Ġt", "he"}, {"Ġa", "nd"}, {"Ġ", "th"},   {"Ġo", "f"},  {"Ġt", "o"},  {"Ġ", "in"},  {"i", "d"}, {"\"", ":"},
        {"\"", ","},  {",", "\""},  {"[", "\""},   {"\"", "]"},  {"{", "\""},  {"\"", "}"},  {"s", "1"}, {"s", "2"},
        {"s", "3"},   {"t", "it"},  {"tit", "le"}, {"ov", "er"}, {"o", "v"},   {"ac", "t"},  {"a", "c"}, {"d", "ec"},
        {"e", "c"},   {"q", "u"},   {"qu", "es"},  {"p", "l"},   {"pl", "an"}, {"ta", "sk"}, {"t", "a"}, {"s", "k"},
        {"o", "w"},   {"ow", "n"},  {"own", "er"}, {"d", "u"},   {"du", "e"},  {"e", "x"},   {"Ġ", "Ġ"}, {"ĠĠ", "ĠĠ"},
        {"Ċ", "Ċ"},   {"e", "v"},
    };
    std::vector<std::pair<std::string, std::string>> merges;
    for (const auto &pair : pairs)
        merges.emplace_back(pair[0], pair[1]);
    return merges;
}

// The byte tokens, then the tokens `merges` make, then the control tokens,
// then fillers up to `size`.
Vocabulary vocabulary(int size, const std::vector<std::pair<std::string, std::string>> &merges)
{
    Vocabulary vocab;
    std::set<std::string> seen;
    for (const std::string &token : byteTokens()) {
        vocab.tokens.push_back(token);
        seen.insert(token);
    }
    for (const auto &[left, right] : merges) {
        const std::string merged = left + right;
        if (!seen.count(left) || !seen.count(right) || seen.count(merged))
            continue;
        vocab.merges.push_back(left + " " + right);
        vocab.tokens.push_back(merged);
        seen.insert(merged);
    }
    vocab.types.assign(vocab.tokens.size(), 1);
    const auto control = [&vocab](const std::string &text) {
        vocab.tokens.push_back(text);
        vocab.types.push_back(3);
        return int(vocab.tokens.size()) - 1;
    };
    vocab.bos = control("<|endoftext|>");
    control("<|im_start|>");
    vocab.eos = control("<|im_end|>");
    for (int filler = 0; int(vocab.tokens.size()) < size; ++filler) {
        const std::string token = "w" + std::to_string(filler);
        if (seen.count(token))
            continue;
        vocab.tokens.push_back(token);
        vocab.types.push_back(1);
    }
    return vocab;
}

struct TensorPlan {
    std::string name;
    std::vector<int64_t> shape;
    lm_ggml_type type;
    float scale;
    float offset;
    // Rows left zero: the control tokens' output rows, so that their logit
    // is 0 and greedy sampling never ends a reply by chance; a schema's
    // grammar still ends it once the value is complete.
    int64_t zeroRowsBegin = 0;
    int64_t zeroRowsEnd = 0;
    // Values set instead of random ones, by row and column.
    std::map<std::pair<int64_t, int64_t>, float> fixed = {};
    // A value for one column of every row.
    std::optional<std::pair<int64_t, float>> fixedColumn = std::nullopt;
};

lm_ggml_type weightType(const Dimensions &dims, const std::string &name, int64_t rowLength)
{
    if (!dims.quantized)
        return LM_GGML_TYPE_F32;
    if (name == "token_embd.weight" || rowLength % 256 != 0)
        return LM_GGML_TYPE_Q8_0;
    if (name.find("attn_v") != std::string::npos || name.find("ffn_down") != std::string::npos)
        return LM_GGML_TYPE_Q6_K;
    return LM_GGML_TYPE_Q4_K;
}

std::vector<TensorPlan> tensorPlan(const Dimensions &dims, const Vocabulary &vocab)
{
    const auto vocabularySize = int64_t(vocab.tokens.size());
    const int64_t embd = dims.embedding;
    const int64_t kv = embd / dims.heads * dims.kvHeads;
    std::vector<TensorPlan> plan;
    const auto weight = [&](const std::string &name, int64_t in, int64_t out) {
        plan.push_back({name, {in, out}, weightType(dims, name, in), 0.02f, 0});
    };
    const auto vector = [&](const std::string &name, int64_t size, float offset) {
        plan.push_back({name, {size}, LM_GGML_TYPE_F32, offset == 0 ? 0.02f : 0, offset});
    };
    weight("token_embd.weight", embd, vocabularySize);
    vector("output_norm.weight", embd, 1);
    if (!dims.tiedOutput)
        weight("output.weight", embd, vocabularySize);
    TensorPlan &logits = dims.tiedOutput ? plan.front() : plan.back();
    logits.zeroRowsBegin = std::min(vocab.bos, vocab.eos);
    logits.zeroRowsEnd = std::max(vocab.bos, vocab.eos) + 1;
    if (dims.closesJson) {
        // One embedding column stands out in every token and survives the
        // small random layers, so these output rows win by a wide margin:
        // a quote first (an empty string), then a closing bracket, then a brace.
        plan.front().fixedColumn = std::pair<int64_t, float>(0, 1.0f);
        logits.fixed[{'"', 0}] = 0.15f;
        logits.fixed[{']', 0}] = 0.12f;
        logits.fixed[{'}', 0}] = 0.09f;
    }
    for (int layer = 0; layer < dims.layers; ++layer) {
        const std::string blk = "blk." + std::to_string(layer) + ".";
        vector(blk + "attn_norm.weight", embd, 1);
        weight(blk + "attn_q.weight", embd, embd);
        weight(blk + "attn_k.weight", embd, kv);
        weight(blk + "attn_v.weight", embd, kv);
        weight(blk + "attn_output.weight", embd, embd);
        if (dims.architecture == "qwen2") {
            vector(blk + "attn_q.bias", embd, 0);
            vector(blk + "attn_k.bias", kv, 0);
            vector(blk + "attn_v.bias", kv, 0);
        }
        vector(blk + "ffn_norm.weight", embd, 1);
        weight(blk + "ffn_gate.weight", embd, dims.feedForward);
        weight(blk + "ffn_up.weight", embd, dims.feedForward);
        weight(blk + "ffn_down.weight", dims.feedForward, embd);
    }
    return plan;
}

void setMetadata(lm_gguf_context *gguf, const Dimensions &dims, const Vocabulary &vocab)
{
    const std::string arch = dims.architecture;
    const auto key = [&arch](const char *name) { return arch + "." + name; };
    lm_gguf_set_val_str(gguf, "general.architecture", arch.c_str());
    lm_gguf_set_val_str(gguf, "general.name", "vrell random-weight model");
    lm_gguf_set_val_u32(gguf, key("context_length").c_str(), uint32_t(dims.context));
    lm_gguf_set_val_u32(gguf, key("embedding_length").c_str(), uint32_t(dims.embedding));
    lm_gguf_set_val_u32(gguf, key("block_count").c_str(), uint32_t(dims.layers));
    lm_gguf_set_val_u32(gguf, key("feed_forward_length").c_str(), uint32_t(dims.feedForward));
    lm_gguf_set_val_u32(gguf, key("attention.head_count").c_str(), uint32_t(dims.heads));
    lm_gguf_set_val_u32(gguf, key("attention.head_count_kv").c_str(), uint32_t(dims.kvHeads));
    lm_gguf_set_val_f32(gguf, key("attention.layer_norm_rms_epsilon").c_str(), 1e-6f);
    lm_gguf_set_val_f32(gguf, key("rope.freq_base").c_str(), 1000000.0f);

    std::vector<const char *> tokens;
    for (const std::string &token : vocab.tokens)
        tokens.push_back(token.c_str());
    std::vector<const char *> merges;
    for (const std::string &merge : vocab.merges)
        merges.push_back(merge.c_str());
    lm_gguf_set_val_str(gguf, "tokenizer.ggml.model", "gpt2");
    lm_gguf_set_val_str(gguf, "tokenizer.ggml.pre", arch == "qwen2" ? "qwen2" : "default");
    lm_gguf_set_arr_str(gguf, "tokenizer.ggml.tokens", tokens.data(), tokens.size());
    lm_gguf_set_arr_data(gguf, "tokenizer.ggml.token_type", LM_GGUF_TYPE_INT32, vocab.types.data(), vocab.types.size());
    lm_gguf_set_arr_str(gguf, "tokenizer.ggml.merges", merges.data(), merges.size());
    lm_gguf_set_val_u32(gguf, "tokenizer.ggml.bos_token_id", uint32_t(vocab.bos));
    lm_gguf_set_val_u32(gguf, "tokenizer.ggml.eos_token_id", uint32_t(vocab.eos));
    lm_gguf_set_val_bool(gguf, "tokenizer.ggml.add_bos_token", false);
    lm_gguf_set_val_str(gguf, "tokenizer.chat_template",
                        "{% for message in messages %}{{'<|im_start|>' + message['role'] + '\\n' + "
                        "message['content'] + '<|im_end|>' + '\\n'}}{% endfor %}{% if add_generation_prompt %}"
                        "{{ '<|im_start|>assistant\\n' }}{% endif %}");
}

// Random values for one tensor, converted row block by row block so that
// even the largest presets never hold a whole tensor as floats.
bool writeTensorData(FILE *file, const TensorPlan &plan, std::mt19937 &random)
{
    const int64_t rowLength = plan.shape[0];
    const int64_t rows = plan.shape.size() > 1 ? plan.shape[1] : 1;
    std::normal_distribution<float> normal(0, 1);
    const int64_t rowsPerBlock = 256;
    std::vector<float> values;
    std::vector<char> converted;
    for (int64_t row = 0; row < rows; row += rowsPerBlock) {
        const int64_t count = std::min(rowsPerBlock, rows - row);
        values.resize(size_t(count * rowLength));
        for (size_t index = 0; index < values.size(); ++index) {
            const int64_t valueRow = row + int64_t(index) / rowLength;
            const int64_t valueColumn = int64_t(index) % rowLength;
            const bool zero = valueRow >= plan.zeroRowsBegin && valueRow < plan.zeroRowsEnd;
            values[index] = zero ? 0 : plan.offset + plan.scale * normal(random);
            if (plan.fixedColumn && plan.fixedColumn->first == valueColumn)
                values[index] = plan.fixedColumn->second;
            if (const auto fixed = plan.fixed.find({valueRow, valueColumn}); fixed != plan.fixed.end())
                values[index] = fixed->second;
        }
        if (plan.type == LM_GGML_TYPE_F32) {
            if (std::fwrite(values.data(), sizeof(float), values.size(), file) != values.size())
                return false;
            continue;
        }
        converted.resize(lm_ggml_row_size(plan.type, rowLength) * size_t(count));
        const size_t size = lm_ggml_quantize_chunk(plan.type, values.data(), converted.data(), 0, count, rowLength,
                                                   nullptr);
        if (std::fwrite(converted.data(), 1, size, file) != size)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::optional<std::string> textPath;
    for (auto option = arguments.begin(); option != arguments.end(); ++option) {
        if (*option == "--text" && option + 1 != arguments.end()) {
            textPath = *(option + 1);
            arguments.erase(option, option + 2);
            break;
        }
    }
    if (arguments.size() < 2 || arguments.size() > 3 || !presets.count(arguments[0])) {
        std::fprintf(stderr, "usage: %s tiny|qwen2.5-0.5b|qwen2.5-1.5b|qwen2.5-7b OUTPUT [SEED] [--text FILE]\n",
                     argv[0]);
        return 64;
    }
    const Dimensions dims = presets.at(arguments[0]);
    const std::string output = arguments[1];
    std::mt19937 random(arguments.size() > 2 ? unsigned(std::strtoul(arguments[2].c_str(), nullptr, 10)) : 7u);

    std::vector<std::pair<std::string, std::string>> merges = commonMerges();
    if (textPath) {
        std::ifstream file(*textPath, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        if (!file) {
            std::fprintf(stderr, "%s: could not read %s\n", argv[0], textPath->c_str());
            return 1;
        }
        merges = learntMerges(text.str(), byteTokens());
    }
    const Vocabulary vocab = vocabulary(dims.vocabulary, merges);
    const std::vector<TensorPlan> plan = tensorPlan(dims, vocab);

    lm_ggml_init_params params{lm_ggml_tensor_overhead() * (plan.size() + 1), nullptr, true};
    lm_ggml_context *tensors = lm_ggml_init(params);
    lm_gguf_context *gguf = lm_gguf_init_empty();
    setMetadata(gguf, dims, vocab);
    for (const TensorPlan &tensor : plan) {
        lm_ggml_tensor *info = tensor.shape.size() == 1
            ? lm_ggml_new_tensor_1d(tensors, tensor.type, tensor.shape[0])
            : lm_ggml_new_tensor_2d(tensors, tensor.type, tensor.shape[0], tensor.shape[1]);
        lm_ggml_set_name(info, tensor.name.c_str());
        lm_gguf_add_tensor(gguf, info);
    }

    const std::string partial = output + ".partial";
    FILE *file = std::fopen(partial.c_str(), "wb");
    bool written = file && lm_gguf_write_to_file_ptr(gguf, file, true);
    const size_t alignment = lm_gguf_get_alignment(gguf);
    for (size_t index = 0; written && index < plan.size(); ++index) {
        written = writeTensorData(file, plan[index], random);
        static const char zeros[64] = {};
        const long position = std::ftell(file);
        const size_t padding = (alignment - size_t(position) % alignment) % alignment;
        written = written && std::fwrite(zeros, 1, padding, file) == padding;
    }
    written = file && std::fclose(file) == 0 && written;
    lm_gguf_free(gguf);
    lm_ggml_free(tensors);
    if (!written || std::rename(partial.c_str(), output.c_str()) != 0) {
        std::remove(partial.c_str());
        std::fprintf(stderr, "%s: could not write %s\n", argv[0], output.c_str());
        return 1;
    }
    return 0;
}
