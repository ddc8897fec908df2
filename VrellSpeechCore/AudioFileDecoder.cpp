/*
 * Reads an audio file through libsndfile, averages its channels and, when the rate differs,
 * converts it with soxr. The header is checked before any sample buffer is allocated, so a file
 * over the limit is refused early.
 */
#include "AudioFileDecoder.h"

#include "SpeechEngineError.h"

#include <QFile>
#include <memory>
#include <sndfile.h>
#include <soxr.h>

namespace vrell::AudioFileDecoder {
namespace {

struct SndFileCloser {
    void operator()(SNDFILE *file) const { sf_close(file); }
};

std::vector<float> resample(const std::vector<float> &mono, int fromRate)
{
    // Computed in double, with one spare sample for rounding: 44100 samples at 44100 Hz give room
    // for 16001. The vector is cut afterwards to what soxr produced.
    const size_t outputLength = size_t(double(mono.size()) * sampleRate / fromRate + 1);
    std::vector<float> output(outputLength);
    size_t produced = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    if (const soxr_error_t error = soxr_oneshot(fromRate, sampleRate, 1, mono.data(), mono.size(), nullptr,
                                                output.data(), output.size(), &produced, &io, &quality, nullptr))
        throw SpeechEngineError::unreadableAudioFile(QString::fromUtf8(error));
    output.resize(produced);
    return output;
}

} // namespace

TooLong::TooLong()
    : std::runtime_error("the audio file is longer than allowed")
{
}

std::vector<float> decode(const QString &path, std::optional<double> maxSeconds)
{
    SF_INFO info{};
    const QByteArray nativePath = QFile::encodeName(path);
    std::unique_ptr<SNDFILE, SndFileCloser> file(sf_open(nativePath.constData(), SFM_READ, &info));
    // Without a handle, libsndfile reports the reason for a failed open through a null argument.
    if (!file)
        throw SpeechEngineError::unreadableAudioFile(QString::fromUtf8(sf_strerror(nullptr)));
    // Both values are divisors further down, so zero must not get past here.
    if (info.channels < 1 || info.samplerate < 1)
        throw SpeechEngineError::unreadableAudioFile(QStringLiteral("no audio channels"));
    // A file of exactly the limit passes: 480000 frames at 48000 Hz are 10 seconds.
    if (maxSeconds && double(info.frames) / double(info.samplerate) > *maxSeconds)
        throw TooLong();

    std::vector<float> interleaved(size_t(info.frames) * size_t(info.channels));
    const sf_count_t frames = sf_readf_float(file.get(), interleaved.data(), info.frames);
    if (frames < 0)
        throw SpeechEngineError::unreadableAudioFile(QString::fromUtf8(sf_strerror(file.get())));

    // Sized by the frames actually read, which can be fewer than the header announced.
    std::vector<float> mono(static_cast<size_t>(frames));
    for (sf_count_t frame = 0; frame < frames; ++frame) {
        float sum = 0;
        for (int channel = 0; channel < info.channels; ++channel)
            sum += interleaved[size_t(frame) * size_t(info.channels) + size_t(channel)];
        // Dividing by the channel count keeps the level in range: 0.5 and -0.1 become 0.2.
        mono[size_t(frame)] = sum / float(info.channels);
    }
    // Empty audio returns an empty vector without reaching the resampler.
    if (info.samplerate == sampleRate || mono.empty())
        return mono;
    return resample(mono, info.samplerate);
}

} // namespace vrell::AudioFileDecoder
