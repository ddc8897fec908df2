/*
 * Scores audio windows for speech with whisper.cpp's voice-activity detector on the CPU. Loading
 * first walks the model file byte by byte and compares it with a fixed layout, and only then lets
 * the library open it. The resulting stream owns the library context, whose recurrent state is
 * cleared once at load and then carries over between scoring calls until reset().
 */
#include "VoiceActivityStream.h"

#include "EngineThreadPolicy.h"
#include "SpeechEngineError.h"
#include "WhisperModel.h"

#include <QFile>
#include <climits>
#include <cstring>
#include <map>
#include <whisper.h>

namespace vrell {
namespace {

constexpr uint32_t ggmlMagic = 0x67676d6c;
// These type codes also decide the element size when tensor data is skipped: four bytes for F32,
// two for F16.
constexpr int32_t typeF32 = 0;
constexpr int32_t typeF16 = 1;

// Reads little-endian integers from a file's bytes, failing past the end.
class LayoutReader {
public:
    explicit LayoutReader(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
    }

    int32_t integer()
    {
        int32_t value = 0;
        take(&value, sizeof value);
        return value;
    }
    QByteArray text(qsizetype length)
    {
        // The length is compared with what remains instead of being added to the offset, so a huge
        // value can't overflow the sum.
        if (length < 0 || length > remaining())
            throw SpeechEngineError::modelUnloadable();
        const QByteArray part = m_bytes.mid(m_offset, length);
        m_offset += length;
        return part;
    }
    void skip(qint64 length)
    {
        // Checked while still 64 bits wide, before the narrowing to qsizetype.
        if (length < 0 || length > remaining())
            throw SpeechEngineError::modelUnloadable();
        m_offset += qsizetype(length);
    }
    qsizetype remaining() const { return m_bytes.size() - m_offset; }

private:
    void take(void *into, qsizetype length)
    {
        if (length > remaining())
            throw SpeechEngineError::modelUnloadable();
        // Copied rather than read through a cast pointer, because names of arbitrary length leave
        // the integers unaligned.
        std::memcpy(into, m_bytes.constData() + m_offset, std::size_t(length));
        m_offset += length;
    }

    QByteArray m_bytes;
    qsizetype m_offset = 0;
};

void expect(bool condition)
{
    if (!condition)
        throw SpeechEngineError::modelUnloadable();
}

// The library trusts a model file's sizes and aborts the process on a
// damaged one, so the file must have exactly the layout its graph is built
// for before the library opens it: the header, then every tensor once with
// its type and size.
void checkLayout(const QString &path)
{
    QFile file(path);
    constexpr qint64 largestModel = 16 * 1024 * 1024;
    // The size is tested before readAll(), so an oversized file is never pulled into memory.
    expect(file.open(QIODevice::ReadOnly) && file.size() > 0 && file.size() <= largestModel);
    LayoutReader reader(file.readAll());
    expect(uint32_t(reader.integer()) == ggmlMagic);
    const int32_t typeLength = reader.integer();
    expect(typeLength > 0 && typeLength <= 64);
    reader.text(typeLength);
    // The version numbers are only stepped over; any value passes.
    for (int version = 0; version < 3; ++version)
        reader.integer();
    expect(reader.integer() == int32_t(VoiceActivityStream::windowSamples));
    expect(reader.integer() == 64);
    // The product of a row is the element count of that layer's weight, and its second number is
    // the length of the bias. The first layer has 129 * 128 * 3 = 49536 weights and 128 biases.
    constexpr int32_t encoder[4][3] = {{129, 128, 3}, {128, 64, 3}, {64, 64, 3}, {64, 128, 3}};
    expect(reader.integer() == 4);
    for (const auto &layer : encoder) {
        for (int32_t expected : layer)
            expect(reader.integer() == expected);
    }
    for (int32_t expected : {128, 128, 128, 1})
        expect(reader.integer() == expected);

    // This is a checklist from tensor name to type and element count. Each tensor found in the
    // file is erased from it, so a repeated name fails the lookup, and whatever is left at the end
    // was absent from the file. The order of the tensors doesn't matter.
    std::map<QByteArray, std::pair<int32_t, int64_t>> tensors{
        {"_model.stft.forward_basis_buffer", {typeF16, 256 * 258}},
        {"_model.decoder.rnn.weight_ih", {typeF32, 128 * 512}},
        {"_model.decoder.rnn.weight_hh", {typeF32, 128 * 512}},
        {"_model.decoder.rnn.bias_ih", {typeF32, 512}},
        {"_model.decoder.rnn.bias_hh", {typeF32, 512}},
        {"_model.decoder.decoder.2.weight", {typeF16, 128}},
        {"_model.decoder.decoder.2.bias", {typeF32, 1}},
    };
    for (int layer = 0; layer < 4; ++layer) {
        const QByteArray prefix = "_model.encoder." + QByteArray::number(layer) + ".reparam_conv.";
        tensors[prefix + "weight"] = {typeF16, int64_t(encoder[layer][0]) * encoder[layer][1] * encoder[layer][2]};
        tensors[prefix + "bias"] = {typeF32, encoder[layer][1]};
    }
    while (reader.remaining() > 0) {
        // Each tensor record holds the dimension count, name length and type, then the extents,
        // the name and the raw data, and must be read in that order.
        const int32_t dimensions = reader.integer();
        const int32_t nameLength = reader.integer();
        const int32_t type = reader.integer();
        expect(dimensions >= 1 && dimensions <= 4 && nameLength > 0 && nameLength <= 256);
        int64_t elements = 1;
        for (int32_t dimension = 0; dimension < dimensions; ++dimension) {
            const int32_t extent = reader.integer();
            expect(extent >= 1 && extent <= 1 << 20);
            elements *= extent;
        }
        const auto expected = tensors.find(reader.text(nameLength));
        expect(expected != tensors.end() && expected->second == std::pair{type, elements});
        tensors.erase(expected);
        // The type has matched the checklist, so it is one of the two known ones. 128 F16 elements
        // skip 256 bytes.
        reader.skip(elements * (type == typeF16 ? 2 : 4));
    }
    expect(tensors.empty());
}

} // namespace

std::unique_ptr<VoiceActivityStream> VoiceActivityStream::load(const QString &path)
{
    WhisperModel::silenceLog();
    // Must come before the library call below, which would act on the file's sizes unchecked.
    checkLayout(path);
    whisper_vad_context_params parameters = whisper_vad_default_context_params();
    parameters.n_threads = EngineThreadPolicy::voiceActivityThreads();
    parameters.use_gpu = false;
    whisper_vad_context *context = whisper_vad_init_from_file_with_params(path.toUtf8().constData(), parameters);
    if (!context)
        throw SpeechEngineError::modelUnloadable();
    // The constructor is private, so std::make_unique can't be used. From here on the stream owns
    // the context and frees it.
    std::unique_ptr<VoiceActivityStream> stream(new VoiceActivityStream(context));
    // The library leaves the recurrent state as the allocator found it.
    stream->reset();
    return stream;
}

VoiceActivityStream::VoiceActivityStream(whisper_vad_context *context)
    : m_context(context)
{
}

VoiceActivityStream::~VoiceActivityStream()
{
    whisper_vad_free(m_context);
}

// Scoring uses the library's variant that does not reset, so this is what separates one recording
// from the next.
void VoiceActivityStream::reset()
{
    whisper_vad_reset_state(m_context);
}

// Within one stream, pass whole multiples of 512 samples until the last call, since padding a
// partial window puts silence into the middle of the audio. 1000 samples give two probabilities,
// the second from 488 samples and 24 zeros.
std::vector<float> VoiceActivityStream::windowProbabilities(std::span<const float> samples)
{
    if (samples.empty())
        return {};
    // The library takes an int count, so a larger span is refused before the cast could change it.
    if (samples.size() > std::size_t(INT_MAX)
        || !whisper_vad_detect_speech_no_reset(m_context, samples.data(), int(samples.size())))
        throw SpeechEngineError::recognitionFailed();
    // The array belongs to the context and is replaced by later scoring, so the caller gets a
    // copy.
    const float *probabilities = whisper_vad_probs(m_context);
    return std::vector<float>(probabilities, probabilities + whisper_vad_n_probs(m_context));
}

} // namespace vrell
