/*
 * Builds complete ggml model files in memory from a seed and writes them to disk. Each builder
 * drives one GgmlWriter, which appends the header, any tables and then the named tensors to a
 * single byte array in call order. All random values come from that writer's one generator, so
 * adding, removing or reordering a random write changes the random values after it for the same
 * seed. place() goes through write() and then records the digest of the same bytes.
 */
#include "TinyModels.h"

#include "KeptModelFile.h"

#include <QCryptographicHash>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <stdexcept>
#include <vector>

namespace vrell::testing::TinyModels {
namespace {

// The letters "ggml" in hexadecimal. The number is appended in host byte order, so a little-endian
// machine starts the file with "lmgg".
constexpr uint32_t ggmlMagic = 0x67676d6c;
// These identifiers go into each tensor's header; the first two also serve as the file type in a
// model's header.
constexpr int32_t typeF32 = 0;
constexpr int32_t typeF16 = 1;
constexpr int32_t typeQ8_0 = 8;
// The file type of a q8_0 model: quantisation format version 2, "mostly q8_0".
constexpr int32_t fileTypeQ8_0 = 2 * 1000 + 7;
// One block takes 34 bytes: a two-byte scale and 32 one-byte values.
constexpr int32_t q8BlockValues = 32;

// IEEE half precision, round to nearest; enough for small random weights.
uint16_t toHalf(float value)
{
    // Copied rather than cast, since reading a float through an integer pointer is undefined.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
    // Moves the exponent from single precision's bias of 127 to half precision's 15: 1.0f holds
    // 127 and gets 15, 0.05f holds 122 and gets 10.
    const int32_t exponent = int32_t((bits >> 23) & 0xff) - 127 + 15;
    const uint32_t mantissa = bits & 0x7fffff;
    // Magnitudes below 2^-14 (about 0.00006) become a signed zero; no subnormal halves are made.
    if (exponent <= 0)
        return sign;
    // From 65536 upwards the result is infinity, and a NaN ends here too.
    if (exponent >= 31)
        return uint16_t(sign | 0x7c00);
    uint16_t half = uint16_t(sign | (exponent << 10) | (mantissa >> 13));
    // Bit 12 is the highest of the 13 dropped bits, so an exact tie rounds away from zero. A carry
    // out of the mantissa runs into the exponent, which is the right result: the float just below
    // 2 gives 0x3fff, then 0x4000, which is 2.0.
    if (mantissa & 0x1000)
        ++half;
    return half;
}

// Appends fields without padding and never goes back to patch one, so a caller has to know each
// count before it writes the data and must keep to the order the loader reads.
class GgmlWriter {
public:
    // The scale is the standard deviation around zero of every random value, whatever type it is
    // stored in.
    explicit GgmlWriter(unsigned seed, float scale)
        : m_random(seed)
        , m_normal(0.0f, scale)
    {
    }

    void u32(uint32_t value) { m_bytes.append(reinterpret_cast<const char *>(&value), sizeof value); }
    void i32(int32_t value) { m_bytes.append(reinterpret_cast<const char *>(&value), sizeof value); }
    void f32(float value) { m_bytes.append(reinterpret_cast<const char *>(&value), sizeof value); }
    void text(const QByteArray &bytes)
    {
        // The length counts bytes, not characters: "▁hel" is four characters but six bytes in
        // UTF-8.
        i32(int32_t(bytes.size()));
        m_bytes.append(bytes);
    }
    void randomFloats(int64_t count)
    {
        for (int64_t index = 0; index < count; ++index)
            f32(m_normal(m_random));
    }

    // Honoured for single-precision tensors only; the half and q8_0 forms are filled with random
    // values.
    enum class Fill { Random, Positive, Zero, One };

    // `shape` in ggml order: the innermost dimension first.
    void tensor(const QByteArray &name, std::initializer_list<int32_t> shape, Fill fill = Fill::Random)
    {
        typedTensor(name, shape, typeF32, fill);
    }

    // A one-dimensional tensor of the given values.
    void valuesTensor(const QByteArray &name, const std::vector<float> &values)
    {
        // The same header as typedTensor() writes for one dimension. No random number is drawn
        // here.
        i32(1);
        i32(int32_t(name.size()));
        i32(typeF32);
        i32(int32_t(values.size()));
        m_bytes.append(name);
        for (float value : values)
            f32(value);
    }

    void halfTensor(const QByteArray &name, std::initializer_list<int32_t> shape)
    {
        typedTensor(name, shape, typeF16, Fill::Random);
    }

    void q8Tensor(const QByteArray &name, std::initializer_list<int32_t> shape)
    {
        // Only the innermost extent matters, because a row may not share a block with the next
        // one. In parakeet() this means that state, predictionDim and the pre-encoder's output
        // width must all be multiples of 32 for q8_0 weights; the default shape, with a state of
        // 8, throws.
        if (*shape.begin() % q8BlockValues != 0)
            throw std::invalid_argument("q8_0 rows hold whole blocks of 32 values");
        typedTensor(name, shape, typeQ8_0, Fill::Random);
    }

    // One tensor record: the number of dimensions, the name's length, the type, the extents, the
    // name without a terminator, then the data.
    void typedTensor(const QByteArray &name, std::initializer_list<int32_t> shape, int32_t type, Fill fill)
    {
        i32(int32_t(shape.size()));
        i32(int32_t(name.size()));
        i32(type);
        // 64 bits wide, so that the product of several 32-bit extents has room.
        int64_t elements = 1;
        for (int32_t extent : shape) {
            i32(extent);
            elements *= extent;
        }
        m_bytes.append(name);
        if (type == typeQ8_0) {
            q8Blocks(elements);
            return;
        }
        for (int64_t index = 0; index < elements; ++index) {
            if (type == typeF16) {
                const uint16_t half = toHalf(m_normal(m_random));
                m_bytes.append(reinterpret_cast<const char *>(&half), sizeof half);
                continue;
            }
            switch (fill) {
            case Fill::Random:
                f32(m_normal(m_random));
                break;
            case Fill::Positive:
                // At least 0.5, for variances: a batch norm divides by their square root, which
                // must not be zero or imaginary.
                f32(0.5f + std::abs(m_normal(m_random)));
                break;
            case Fill::Zero:
                f32(0.0f);
                break;
            case Fill::One:
                f32(1.0f);
                break;
            }
        }
    }

    QByteArray bytes() const { return m_bytes; }

private:
    // Each block of 32 values: a half-precision scale, then every value
    // divided by it and rounded to 8 bits, as ggml's q8_0 holds them.
    void q8Blocks(int64_t elements)
    {
        std::array<float, q8BlockValues> block;
        for (int64_t start = 0; start < elements; start += q8BlockValues) {
            float largest = 0;
            for (float &value : block) {
                value = m_normal(m_random);
                largest = std::max(largest, std::abs(value));
            }
            // Maps the block's largest magnitude to 127, so every quotient fits a signed byte.
            // With a largest value of 0.127 the scale is 0.001, and -0.05 is stored as -50.
            const float scale = largest / 127;
            const uint16_t half = toHalf(scale);
            m_bytes.append(reinterpret_cast<const char *>(&half), sizeof half);
            // A block of zeros has a scale of zero; the check avoids dividing by it.
            for (float value : block)
                m_bytes.append(char(int8_t(scale == 0 ? 0 : std::lround(value / scale))));
        }
    }

    QByteArray m_bytes;
    std::mt19937 m_random;
    std::normal_distribution<float> m_normal;
};

using Fill = GgmlWriter::Fill;

} // namespace

QByteArray parakeet(unsigned seed)
{
    return parakeet(ParakeetShape{}, seed);
}

QByteArray parakeet(const ParakeetShape &shape, unsigned seed)
{
    const int32_t vocabulary = shape.vocabulary, state = shape.state, heads = shape.heads, layers = shape.layers,
                  mels = shape.mels, fft = shape.fft, subsampling = shape.subsampling, channels = shape.channels,
                  convKernel = shape.convKernel, predictionDim = shape.predictionDim,
                  predictionLayers = shape.predictionLayers, durations = shape.durations;
    using Weights = ParakeetShape::Weights;
    const int32_t fileType = shape.weights == Weights::half ? typeF16
        : shape.weights == Weights::q8_0                    ? fileTypeQ8_0
                                                            : typeF32;
    // The scale holds for the filters, norms and biases as well, not only for the matrices that
    // change type.
    GgmlWriter out(seed, shape.weights == Weights::single ? 1.0f : 0.05f);
    out.u32(ggmlMagic);
    // Fifteen bare integers that the loader tells apart by position alone, so a new field or a
    // swap shifts the meaning of what follows.
    for (int32_t value : {vocabulary, shape.audioContext, state, heads, layers, mels, fileType, fft, subsampling,
                          channels, convKernel, predictionDim, predictionLayers, durations, shape.maxTokens})
        out.i32(value);
    // The mel filter bank, preceded by its two extents: 16 mels by 64 / 2 + 1 = 33 frequency bins
    // in the default shape, 528 floats.
    out.i32(mels);
    out.i32(fft / 2 + 1);
    out.randomFloats(int64_t(mels) * (fft / 2 + 1));
    out.i32(fft);
    out.randomFloats(fft);
    for (uint32_t duration = 0; duration < uint32_t(durations); ++duration)
        out.u32(duration);
    out.i32(vocabulary);
    // A vocabulary below ten cuts this list short; one of 12 adds "▁t10" and "▁t11".
    const QList<QByteArray> named{"<unk>", "<s>", "</s>", "\u2581hel", "lo", "\u2581wor", "ld", "\u2581a", "b", "."};
    for (int32_t token = 0; token < vocabulary; ++token)
        out.text(token < named.size() ? named[token] : "\u2581t" + QByteArray::number(token));

    // Only the matrices take the model's weight type, as the converter and
    // the quantiser write them; biases, norms and convolutions stay single.
    auto matrix = [&](const QByteArray &name, std::initializer_list<int32_t> extents) {
        if (shape.weights == Weights::half)
            out.halfTensor(name, extents);
        else if (shape.weights == Weights::q8_0)
            out.q8Tensor(name, extents);
        else
            out.tensor(name, extents);
    };
    // The mel bins left after subsampling, times the channels: 16 / 8 * 4 = 8 by default. The
    // division drops a remainder, so mels should be a multiple of subsampling, and state likewise
    // a multiple of heads below.
    const int32_t preEncoded = (mels / subsampling) * channels;
    const int32_t headDim = state / heads;
    matrix("encoder.pre_encode.out.weight", {preEncoded, state});
    out.tensor("encoder.pre_encode.out.bias", {state});
    for (const char *conv : {"0", "2", "3", "5", "6"}) {
        // The pointwise convolutions mix all channels with 1 by 1 kernels. The others have 3 by 3
        // kernels and one input channel each, which suits both the first, fed by a single-channel
        // spectrogram, and the depthwise ones.
        const bool pointwise = QByteArray(conv) == "3" || QByteArray(conv) == "6";
        const QByteArray prefix = QByteArray("encoder.pre_encode.conv.") + conv;
        if (pointwise)
            out.tensor(prefix + ".weight", {1, 1, channels, channels});
        else
            out.tensor(prefix + ".weight", {3, 3, 1, channels});
        // The channels sit in the third dimension, so that the bias broadcasts over width and
        // height.
        out.tensor(prefix + ".bias", {1, 1, channels, 1});
    }
    for (int layer = 0; layer < layers; ++layer) {
        const QByteArray p = "encoder.layers." + QByteArray::number(layer) + ".";
        out.tensor(p + "norm_feed_forward1.weight", {state});
        out.tensor(p + "norm_feed_forward1.bias", {state});
        matrix(p + "feed_forward1.linear1.weight", {state, 4 * state});
        matrix(p + "feed_forward1.linear2.weight", {4 * state, state});
        out.tensor(p + "norm_conv.weight", {state});
        out.tensor(p + "norm_conv.bias", {state});
        // Twice the width, because the gated linear unit after it halves it again for the
        // depthwise convolution.
        matrix(p + "conv.pointwise_conv1.weight", {state, 2 * state});
        out.tensor(p + "conv.depthwise_conv.weight", {convKernel, state});
        out.tensor(p + "conv.batch_norm.weight", {state});
        out.tensor(p + "conv.batch_norm.bias", {state});
        out.tensor(p + "conv.batch_norm.running_mean", {state});
        out.tensor(p + "conv.batch_norm.running_var", {state}, Fill::Positive);
        out.tensor(p + "conv.batch_norm.num_batches_tracked", {1}, Fill::Zero);
        matrix(p + "conv.pointwise_conv2.weight", {state, state});
        out.tensor(p + "norm_self_att.weight", {state});
        out.tensor(p + "norm_self_att.bias", {state});
        // One bias vector per attention head: 4 values for each of 2 heads by default.
        out.tensor(p + "self_attn.pos_bias_u", {headDim, heads});
        out.tensor(p + "self_attn.pos_bias_v", {headDim, heads});
        for (const char *projection : {"linear_q", "linear_k", "linear_v", "linear_out", "linear_pos"})
            matrix(p + "self_attn." + projection + ".weight", {state, state});
        out.tensor(p + "norm_feed_forward2.weight", {state});
        out.tensor(p + "norm_feed_forward2.bias", {state});
        matrix(p + "feed_forward2.linear1.weight", {state, 4 * state});
        matrix(p + "feed_forward2.linear2.weight", {4 * state, state});
        out.tensor(p + "norm_out.weight", {state});
        out.tensor(p + "norm_out.bias", {state});
    }
    // The extra row is for the blank, whose index is the vocabulary size.
    matrix("decoder.prediction.embed.weight", {predictionDim, vocabulary + 1});
    for (int layer = 0; layer < predictionLayers; ++layer) {
        const QByteArray n = QByteArray::number(layer);
        // The weights of the four LSTM gates stacked in one matrix, hence the factor of four.
        matrix("decoder.prediction.dec_rnn.lstm.weight_ih_l" + n, {predictionDim, 4 * predictionDim});
        matrix("decoder.prediction.dec_rnn.lstm.weight_hh_l" + n, {predictionDim, 4 * predictionDim});
        out.tensor("decoder.prediction.dec_rnn.lstm.bias_h_l" + n, {4 * predictionDim});
    }
    matrix("joint.pred.weight", {predictionDim, predictionDim});
    out.tensor("joint.pred.bias", {predictionDim});
    matrix("joint.enc.weight", {state, predictionDim});
    out.tensor("joint.enc.bias", {predictionDim});
    // The outputs are the tokens, the blank, then the durations: 10 + 1 + 2 = 13 by default.
    matrix("joint.joint_net.2.weight", {predictionDim, vocabulary + durations + 1});
    if (shape.speechLikeDecoding) {
        // Mostly blanks that skip two frames, as a trained model decodes speech.
        std::vector<float> bias(std::size_t(vocabulary + durations + 1), 0.0f);
        // With five durations the second raised entry is the one at index 2. The default shape has
        // only two, so min() picks the last, at 10 + 1 + 1 = 12, and stays within the 13 entries.
        bias[std::size_t(vocabulary)] = 10.0f;
        bias[std::size_t(vocabulary + 1 + std::min(2, durations - 1))] = 10.0f;
        // The last tensor of the file, so choosing this bias leaves all other tensors as the seed
        // made them.
        out.valuesTensor("joint.joint_net.2.bias", bias);
    } else {
        out.tensor("joint.joint_net.2.bias", {vocabulary + durations + 1});
    }
    return out.bytes();
}

QByteArray whisper(unsigned seed)
{
    // 51866 tokens make a multilingual model with 100 languages; the text
    // tokens below the end-of-text token are written, the library names the
    // special ones itself.
    constexpr int32_t vocabulary = 51866, textTokens = 50257, audioContext = 1500, state = 8, heads = 2, layers = 1,
                      textContext = 448, mels = 128, fftBins = 201;
    GgmlWriter out(seed, 0.1f);
    out.u32(ggmlMagic);
    // State, heads and layers appear twice, first for the audio encoder and then for the text
    // decoder.
    for (int32_t value :
         {vocabulary, audioContext, state, heads, layers, textContext, state, heads, layers, mels, typeF16})
        out.i32(value);
    out.i32(mels);
    out.i32(fftBins);
    out.randomFloats(int64_t(mels) * fftBins);
    out.i32(textTokens);
    // The tokens whisper.cpp's suppression rules look up by text come first.
    const QList<QByteArray> named = {" ", " -", " '"};
    for (const QByteArray &word : named)
        out.text(word);
    // Spells the token's number in base 26, lowest digit first, with a leading space for every
    // third token. Token 30 gives 30 % 26 = 4, "e", then 1, "b": " eb". Token 28 gives "cb".
    // Different numbers have different digits, so no two tokens share a text.
    for (int32_t token = int32_t(named.size()); token < textTokens; ++token) {
        QByteArray word = token % 3 == 0 ? " " : "";
        for (int32_t rest = token; rest > 0 || word.trimmed().isEmpty(); rest /= 26)
            word.append(char('a' + rest % 26));
        out.text(word);
    }

    // Encoder and decoder blocks differ only in the second attention, over the encoder's output,
    // which `cross` adds.
    auto block = [&](const QByteArray &p, bool cross) {
        // Ones and zeros make the learned part of each layer norm an identity, leaving plain
        // normalisation.
        out.tensor(p + "mlp_ln.weight", {state}, Fill::One);
        out.tensor(p + "mlp_ln.bias", {state}, Fill::Zero);
        out.halfTensor(p + "mlp.0.weight", {state, 4 * state});
        out.tensor(p + "mlp.0.bias", {4 * state});
        out.halfTensor(p + "mlp.2.weight", {4 * state, state});
        out.tensor(p + "mlp.2.bias", {state});
        for (const QByteArray &attention :
             cross ? QList<QByteArray>{"attn", "cross_attn"} : QList<QByteArray>{"attn"}) {
            out.tensor(p + attention + "_ln.weight", {state}, Fill::One);
            out.tensor(p + attention + "_ln.bias", {state}, Fill::Zero);
            out.halfTensor(p + attention + ".query.weight", {state, state});
            out.tensor(p + attention + ".query.bias", {state});
            // Whisper's key projection has no bias, unlike the query and value ones.
            out.halfTensor(p + attention + ".key.weight", {state, state});
            out.halfTensor(p + attention + ".value.weight", {state, state});
            out.tensor(p + attention + ".value.bias", {state});
            out.halfTensor(p + attention + ".out.weight", {state, state});
            out.tensor(p + attention + ".out.bias", {state});
        }
    };
    out.tensor("encoder.positional_embedding", {state, audioContext});
    out.halfTensor("encoder.conv1.weight", {3, mels, state});
    // The leading 1 lets the bias broadcast over the time frames.
    out.tensor("encoder.conv1.bias", {1, state});
    out.halfTensor("encoder.conv2.weight", {3, state, state});
    out.tensor("encoder.conv2.bias", {1, state});
    out.tensor("encoder.ln_post.weight", {state}, Fill::One);
    out.tensor("encoder.ln_post.bias", {state}, Fill::Zero);
    for (int layer = 0; layer < layers; ++layer)
        block("encoder.blocks." + QByteArray::number(layer) + ".", false);
    out.tensor("decoder.positional_embedding", {state, textContext});
    // Covers the whole vocabulary, special tokens included, although only 50257 have text above.
    // It is the largest tensor: 8 * 51866 halves, 829856 bytes.
    out.halfTensor("decoder.token_embedding.weight", {state, vocabulary});
    out.tensor("decoder.ln.weight", {state}, Fill::One);
    out.tensor("decoder.ln.bias", {state}, Fill::Zero);
    for (int layer = 0; layer < layers; ++layer)
        block("decoder.blocks." + QByteArray::number(layer) + ".", true);
    return out.bytes();
}

QByteArray sileroVoiceActivity(unsigned seed)
{
    // The library's graph fixes every dimension: 512-sample windows with 64
    // samples of context, a 258-filter STFT basis, four convolutions and a
    // 128-wide LSTM.
    constexpr int32_t window = 512, context = 64, kernel = 3, hidden = 128;
    // Input and output channels of each convolution; an input must equal the output before it. The
    // first takes 129, half of the 258 STFT filters, which hold a real and an imaginary part for
    // each frequency.
    constexpr std::array<std::pair<int32_t, int32_t>, 4> encoder{{{129, 128}, {128, 64}, {64, 64}, {64, 128}}};
    GgmlWriter out(seed, 0.1f);
    out.u32(ggmlMagic);
    out.text("silero-16k");
    for (int32_t value : {5, 1, 2, window, context, int32_t(encoder.size())})
        out.i32(value);
    // The header repeats the layer sizes used for the tensors below; both come from the same
    // array, so they cannot disagree.
    for (const auto &[in, outChannels] : encoder) {
        out.i32(in);
        out.i32(outChannels);
        out.i32(kernel);
    }
    for (int32_t value : {hidden, hidden, hidden, 1})
        out.i32(value);
    for (std::size_t layer = 0; layer < encoder.size(); ++layer) {
        const QByteArray prefix = "_model.encoder." + QByteArray::number(qsizetype(layer)) + ".reparam_conv.";
        out.halfTensor(prefix + "weight", {kernel, encoder[layer].first, encoder[layer].second});
        out.tensor(prefix + "bias", {encoder[layer].second});
    }
    out.tensor("_model.decoder.rnn.weight_ih", {hidden, 4 * hidden});
    out.tensor("_model.decoder.rnn.weight_hh", {hidden, 4 * hidden});
    // Two bias vectors here, where the Parakeet prediction network has one per layer.
    out.tensor("_model.decoder.rnn.bias_ih", {4 * hidden});
    out.tensor("_model.decoder.rnn.bias_hh", {4 * hidden});
    out.halfTensor("_model.decoder.decoder.2.weight", {hidden});
    out.tensor("_model.decoder.decoder.2.bias", {1});
    out.halfTensor("_model.stft.forward_basis_buffer", {256, 1, 258});
    return out.bytes();
}

QByteArray wordyParakeet()
{
    // What this seed writes depends on the order of draws and on the default shape; a change to
    // either in parakeet() means looking for a suitable seed again.
    constexpr unsigned wordyWeights = 4;
    return parakeet(ParakeetShape{}, wordyWeights);
}

void write(const QString &path, const QByteArray &bytes)
{
    // The result needs no check of its own: without the folder, open() fails and the function
    // throws.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

void place(const QString &path, const QByteArray &bytes)
{
    // First the bytes: write() has closed the file when it returns, so the record is made beside a
    // finished model.
    write(path, bytes);
    KeptModelFile(path, {}).record(
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
}

} // namespace vrell::testing::TinyModels
