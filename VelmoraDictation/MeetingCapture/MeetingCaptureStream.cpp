/*
 * Turns timestamped device buffers into 16 kHz mono chunks. `submit` checks and copies a buffer,
 * then posts it to the queue, where `convert` resamples it and `emitConverted` and `deliver` place
 * the result on the capture clock. Buffers that follow on from each other form a span with one
 * converter; a gap or a format change drains that span and starts the next. Intake flags and
 * backlog counts are shared between threads under `m_lock`, while the span state belongs to the
 * queue alone. `stop` closes intake and queues a last job behind the accepted buffers.
 */
#include "MeetingCaptureStream.h"

#include "BuildSettings.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace vrell {
namespace {

constexpr std::size_t outputFrames = 4096;
// Sixteen passes make room for 65,536 output samples, while a buffer of at most a second needs
// about 16,000, so reaching the limit means the converter is not getting through its input.
constexpr int conversionPasses = 16;
constexpr int drainPasses = 8;

MeetingCaptureError failure(const char *text)
{
    return MeetingCaptureError::failed(QString::fromUtf8(text));
}

} // namespace

// One continuous span's sample-rate conversion to 16 kHz mono; the channels
// are averaged before resampling.
class MeetingCaptureStream::Converter {
public:
    Converter(double inputRate, int channels)
        : m_channels(channels)
    {
        soxr_error_t error = nullptr;
        m_soxr = soxr_create(inputRate, targetRate, 1, &error, nullptr, nullptr, nullptr);
        if (error) {
            soxr_delete(m_soxr);
            m_soxr = nullptr;
        }
    }
    ~Converter() { soxr_delete(m_soxr); }

    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool isValid() const { return m_soxr != nullptr; }

    // Replaces the previous input, which must be used up by then. A stereo frame of 0.2 and 0.6
    // becomes 0.4.
    void load(std::span<const float> interleaved)
    {
        const std::size_t frames = interleaved.size() / std::size_t(m_channels);
        m_mono.resize(frames);
        for (std::size_t frame = 0; frame < frames; ++frame) {
            float sum = 0;
            for (int channel = 0; channel < m_channels; ++channel)
                sum += interleaved[frame * std::size_t(m_channels) + std::size_t(channel)];
            m_mono[frame] = sum / float(m_channels);
        }
        m_consumed = 0;
    }
    bool hasInput() const { return m_consumed < m_mono.size(); }

    // Converts as much loaded input as fits; false on a converter error.
    bool process(std::vector<float> &output)
    {
        output.resize(outputFrames);
        std::size_t used = 0;
        std::size_t made = 0;
        const std::size_t remaining = m_mono.size() - m_consumed;
        if (soxr_process(m_soxr, m_mono.data() + m_consumed, remaining, &used, output.data(), outputFrames, &made))
            return false;
        m_consumed += used;
        output.resize(made);
        return true;
    }

    // Ends the input and returns what the filter still holds.
    bool flush(std::vector<float> &output)
    {
        output.resize(outputFrames);
        std::size_t made = 0;
        if (soxr_process(m_soxr, nullptr, 0, nullptr, output.data(), outputFrames, &made))
            return false;
        output.resize(made);
        return true;
    }

private:
    int m_channels;
    soxr_t m_soxr = nullptr;
    std::vector<float> m_mono;
    std::size_t m_consumed = 0;
};

MeetingCaptureStream::MeetingCaptureStream(MeetingCaptureContext context, MeetingTrack track, ChunkConsumer onChunk,
                                           LevelConsumer onLevel, ErrorConsumer onError)
    : m_context(std::move(context))
    , m_track(track)
    , m_onChunk(std::move(onChunk))
    , m_onLevel(std::move(onLevel))
    , m_onError(std::move(onError))
    , m_queue(QString::fromUtf8(BuildSettings::applicationIdentifier) + QStringLiteral(".meeting-convert"))
{
}

MeetingCaptureStream::~MeetingCaptureStream() = default;

bool MeetingCaptureStream::submit(const CapturedAudio &buffer, HostTime hostTime)
{
    const std::size_t frames = buffer.frames();
    // Without a host time the audio cannot be placed on the meeting's timeline. The one-second
    // limit keeps a single conversion within its passes.
    if (hostTime == 0 || !std::isfinite(buffer.sampleRate) || buffer.sampleRate <= 0 || buffer.channels <= 0
        || frames == 0 || double(frames) / buffer.sampleRate > 1.0) {
        fail(failure("The audio device supplied an invalid buffer or missing clock."));
        return false;
    }
    const std::size_t bytes = buffer.interleaved.size() * sizeof(float);
    // Backlog cost in output samples, rounded up: 480 frames at 48 kHz count as 160, so 1,000 such
    // buffers reach the limit.
    const auto samples = std::int64_t(std::ceil(double(frames) * targetRate / buffer.sampleRate));

    std::unique_lock lock(m_lock);
    if (!m_accepting)
        return false;
    if (bytes == 0 || bytes > maximumPendingBytes || m_pendingSamples + samples > maximumPendingSamples
        || m_pendingBytes + bytes > maximumPendingBytes) {
        // `fail` takes `m_lock` itself and the mutex is not recursive, so it has to be released
        // first.
        lock.unlock();
        fail(MeetingCaptureError::backpressure());
        return false;
    }
    if (buffer.interleaved.size() != frames * std::size_t(buffer.channels)) {
        lock.unlock();
        fail(failure("The audio device supplied an incomplete buffer."));
        return false;
    }
    Pending copy{std::vector<float>(buffer.interleaved.begin(), buffer.interleaved.end()), buffer.channels,
                 buffer.sampleRate, hostTime};
    m_pendingSamples += samples;
    m_pendingBytes += bytes;
    // Posted while `m_lock` is held, so a stop job, queued under the same lock, lands behind this
    // copy. The backlog shrinks afterwards even when a failed track skips the conversion.
    m_queue.post([this, copy = std::move(copy), samples, bytes] {
        convertQueued(copy);
        std::lock_guard lock(m_lock);
        m_pendingSamples -= samples;
        m_pendingBytes -= bytes;
    });
    return true;
}

void MeetingCaptureStream::convertQueued(const Pending &buffer)
{
    if (!hasFailed())
        convert(buffer);
}

bool MeetingCaptureStream::hasFailed()
{
    std::lock_guard lock(m_lock);
    return m_failed;
}

// Output samples the span's input is worth, rounded up: 480 frames at 44.1 kHz give 174.15, hence
// 175. `emitConverted` uses it as a ceiling.
std::uint64_t MeetingCaptureStream::idealSpanOutput() const
{
    if (!m_inputFormat)
        return 0;
    return std::uint64_t(std::ceil(double(m_spanInputFrames) * targetRate / m_inputFormat->second));
}

void MeetingCaptureStream::convert(const Pending &buffer)
{
    const double start = m_context.secondsSinceEpoch(buffer.hostTime);
    const double rate = buffer.sampleRate;
    const double previousRate = m_inputFormat ? m_inputFormat->second : rate;
    // One and a half frames at the slower rate, about 31 µs at 48 kHz, to absorb rounding in the
    // clock.
    const double tolerance = 1.5 / std::min(previousRate, rate);
    const std::size_t frames = buffer.samples.size() / std::size_t(buffer.channels);

    bool contiguous = false;
    if (m_lastInputStart) {
        // With a last buffer covering 1.000 to 1.010 s, a start of 1.010 continues the span, 1.020
        // opens a new one, and 1.005 fails as an overlap. The negated comparisons also reject a
        // NaN.
        if (!(start > *m_lastInputStart) || !(*m_lastInputEnd <= start + tolerance)) {
            fail(failure("The audio device supplied a duplicate or backward capture clock."));
            return;
        }
        contiguous = *m_lastInputEnd + tolerance >= start;
    }

    const std::pair format{buffer.channels, rate};
    if (!m_converter || m_inputFormat != format || !contiguous) {
        // Drain first: the old span's tail is measured with the format, start and counts that are
        // replaced below.
        if (!drain())
            return;
        auto converter = std::make_unique<Converter>(rate, buffer.channels);
        if (!converter->isValid()) {
            fail(failure("Audio format conversion is unavailable."));
            return;
        }
        m_converter = std::move(converter);
        m_inputFormat = format;
        m_spanStart = start;
        m_spanInputFrames = 0;
        m_spanOutputFrames = 0;
    }

    m_lastInputStart = start;
    m_lastInputEnd = start + double(frames) / rate;
    m_spanInputFrames += frames;

    m_converter->load(buffer.samples);
    std::vector<float> output;
    for (int pass = 1; pass <= conversionPasses; ++pass) {
        if (hasFailed())
            return;
        if (!m_converter->process(output)) {
            fail(failure("Meeting audio conversion failed."));
            return;
        }
        if (!emitConverted(output, false))
            return;
        if (!m_converter->hasInput() && output.size() < outputFrames)
            return;
        if (output.empty()) {
            fail(failure("Meeting audio conversion did not consume its input."));
            return;
        }
        if (pass == conversionPasses)
            fail(failure("Meeting audio conversion exceeded its processing limit."));
    }
}

// Delivers the old span's tail; false means the track has failed. It is done when a flush comes
// back empty or the span has given its ideal count.
bool MeetingCaptureStream::drain()
{
    if (!m_converter || !m_spanStart)
        return true;
    std::vector<float> output;
    for (int pass = 0; pass < drainPasses; ++pass) {
        if (hasFailed())
            return false;
        if (!m_converter->flush(output)) {
            fail(failure("Could not drain meeting audio conversion."));
            return false;
        }
        if (hasFailed() || !emitConverted(output, true))
            return false;
        if (output.empty() || m_spanOutputFrames >= idealSpanOutput())
            return true;
    }
    fail(failure("Meeting audio conversion could not finish its buffered samples."));
    return false;
}

// Stamps output by counting samples from the span's start, not by each buffer's clock, so chunks
// within a span join exactly: after 8,000 samples, a span begun at 2.0 s continues at 2.5 s.
// Surplus output is a failure mid-span but is trimmed on the final drain.
bool MeetingCaptureStream::emitConverted(std::span<const float> output, bool final)
{
    if (hasFailed())
        return false;
    if (!m_spanStart)
        return true;
    const std::uint64_t ideal = idealSpanOutput();
    const std::uint64_t available = ideal > m_spanOutputFrames ? ideal - m_spanOutputFrames : 0;
    if (!final && available < output.size()) {
        fail(failure("Converted meeting audio exceeded its captured time span."));
        return false;
    }
    const std::size_t count = std::min<std::size_t>(available, output.size());
    const double start = *m_spanStart + double(m_spanOutputFrames) / targetRate;
    m_spanOutputFrames += count;
    return deliver(output.first(count), start);
}

bool MeetingCaptureStream::deliver(std::span<const float> output, double start)
{
    if (output.empty())
        return true;
    // Audio from before the meeting's epoch is dropped: a start of -0.25 s skips 4,000 samples and
    // the rest begins at 0.
    const std::size_t skip = start < 0 ? std::size_t(std::ceil(-start * targetRate)) : 0;
    if (skip >= output.size())
        return true;
    const auto samples = output.subspan(skip);
    if (std::ranges::any_of(samples, [](float sample) { return !std::isfinite(sample); })) {
        fail(failure("The audio device supplied invalid samples."));
        return false;
    }
    const double t0 = std::max(0.0, start + double(skip) / targetRate);

    // Levels are spaced by at least 0.05 s of capture time, not wall time. The RMS is scaled by 12
    // and capped at 1, so an RMS of 0.05 reports 0.6.
    if (!m_lastLevelTime || t0 - *m_lastLevelTime >= 0.05) {
        double squares = 0;
        for (float sample : samples)
            squares += double(sample) * double(sample);
        m_onLevel(float(std::min(1.0, 12 * std::sqrt(squares / double(samples.size())))));
        m_lastLevelTime = t0;
    }

    constexpr std::size_t chunkLimit = std::size_t(targetRate);
    for (std::size_t offset = 0; offset < samples.size(); offset += chunkLimit) {
        const auto piece = samples.subspan(offset, std::min(chunkLimit, samples.size() - offset));
        m_onChunk({m_context.sessionID, m_track, std::vector<float>(piece.begin(), piece.end()),
                   t0 + double(offset) / targetRate, targetRate});
    }
    return true;
}

// The first failure wins, and conversions still queued are then skipped. The error consumer runs
// on the queue, so a failure from another thread is posted there. Once stopping, failures from
// other threads are dropped, but those of the remaining conversions still count.
void MeetingCaptureStream::fail(const MeetingCaptureError &error)
{
    const bool onQueue = m_queue.isCurrentThread();
    std::unique_lock lock(m_lock);
    if (m_failed || m_drained)
        return;
    if (m_stopping && !onQueue)
        return;
    m_failed = true;
    m_accepting = false;
    if (onQueue) {
        lock.unlock();
        m_onError(error);
    } else {
        m_queue.post([this, error] { m_onError(error); });
    }
}

void MeetingCaptureStream::closeIntake()
{
    std::lock_guard lock(m_lock);
    m_accepting = false;
    m_stopping = true;
}

QFuture<void> MeetingCaptureStream::stop()
{
    std::lock_guard lock(m_lock);
    m_accepting = false;
    m_stopping = true;
    // A repeated call queues another job, which finds `m_drained` set and returns, so its future
    // also finishes after the drain.
    return m_queue.submit([this] { runStopJob(); });
}

void MeetingCaptureStream::runStopJob()
{
    {
        // Scoped, because `hasFailed` below locks `m_lock` again.
        std::lock_guard lock(m_lock);
        if (m_drained)
            return;
    }
    if (!hasFailed())
        drain();
    m_converter.reset();
    m_inputFormat.reset();
    m_onLevel(0);
    std::lock_guard lock(m_lock);
    // Set last, so a failure during the drain is still reported; after this `fail` does nothing.
    m_drained = true;
}

} // namespace vrell
