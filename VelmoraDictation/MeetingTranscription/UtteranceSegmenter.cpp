/*
 * Turns runs of samples into utterances in two stages: samples fill a pending frame of fixed size,
 * and finished frames join the open utterance. The open utterance is empty or starts with a speech
 * frame. It is closed by enough trailing quiet, a gap in the input or a flush, and it is split
 * once it reaches the maximum length. Durations are converted to sample counts once, in the
 * constructor, and later decisions about length compare those counts. A stretch with too little
 * speech is dropped without a report.
 */
#include "UtteranceSegmenter.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace vrell {
namespace {

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

UtteranceSegmenter::Configuration sanitised(UtteranceSegmenter::Configuration configuration)
{
    // Below 10 Hz one sample lasts longer than the longest frame, and no
    // frame duration is left to choose.
    if (configuration.sampleRate < UtteranceSegmenter::minimumSampleRate)
        throw std::invalid_argument("The utterance segmenter needs a sample rate of at least 10 Hz.");
    // The order matters: each bound uses the values sanitised before it.
    configuration.sampleRate = std::min(configuration.sampleRate, 192000);
    // One sample is the shortest usable duration. At 10 Hz it is 0.1 s, equal to the upper limit
    // below, so the clamp's bounds never cross.
    const double samplePeriod = 1.0 / double(configuration.sampleRate);
    configuration.frameDuration = std::clamp(finiteOr(configuration.frameDuration, 0.032), samplePeriod, 0.1);
    configuration.maximumUtteranceDuration = std::clamp(finiteOr(configuration.maximumUtteranceDuration, 20.0),
                                                        configuration.frameDuration, 120.0);
    configuration.quietSearchDuration = std::clamp(finiteOr(configuration.quietSearchDuration, 3.0), 0.0,
                                                   configuration.maximumUtteranceDuration);
    configuration.speechThreshold = std::isfinite(configuration.speechThreshold)
        ? std::clamp(configuration.speechThreshold, 0.0f, 1.0f)
        : 0.5f;
    configuration.silenceDuration = std::clamp(finiteOr(configuration.silenceDuration, 0.6), samplePeriod, 120.0);
    configuration.minimumSpeechDuration = std::clamp(finiteOr(configuration.minimumSpeechDuration, 0.12), samplePeriod,
                                                     configuration.maximumUtteranceDuration);
    return configuration;
}

} // namespace

UtteranceSegmenter::UtteranceSegmenter()
    : UtteranceSegmenter(Configuration{})
{
}

UtteranceSegmenter::UtteranceSegmenter(const Configuration &configuration)
    : m_configuration(sanitised(configuration))
{
    // Limits are rounded down and minimums up, so neither is missed by a fraction of a sample. The
    // defaults at 16000 Hz give frames of 512 samples, a maximum of 320000, at least 1920 of
    // speech, a pause of 9600 and a search range of 48000.
    const double rate = m_configuration.sampleRate;
    m_frameSampleCount = std::max(1, int(std::llround(m_configuration.frameDuration * rate)));
    m_maximumSampleCount = std::max<long long>(m_frameSampleCount,
                                               (long long)std::trunc(m_configuration.maximumUtteranceDuration * rate));
    m_minimumSpeechSampleCount = std::max<long long>(
        1, (long long)std::ceil(m_configuration.minimumSpeechDuration * rate));
    m_silenceSampleCount = std::max<long long>(1, (long long)std::ceil(m_configuration.silenceDuration * rate));
    m_quietSearchSampleCount = std::max<long long>(0,
                                                   (long long)std::trunc(m_configuration.quietSearchDuration * rate));
}

bool UtteranceSegmenter::isSpeech(const Frame &frame) const
{
    return frame.probability >= m_configuration.speechThreshold;
}

std::vector<UtteranceSegmenter::Utterance> UtteranceSegmenter::append(const std::vector<float> &samples,
                                                                      double startTime, float speechProbability)
{
    const double rate = m_configuration.sampleRate;
    const double count = double(samples.size());
    // The whole run is checked before any state changes, so one non-finite sample discards the run
    // and leaves the open utterance as it was. The next run may then look like it follows a gap.
    if (samples.empty() || !std::isfinite(startTime) || startTime < 0 || !std::isfinite(speechProbability)
        || !std::all_of(samples.begin(), samples.end(), [](float sample) { return std::isfinite(sample); })
        || !std::isfinite(startTime + count / rate))
        return {};

    std::vector<Utterance> output;
    double base = startTime;
    if (m_lastInputEnd) {
        // One and a half sample periods absorb rounding in the caller's clock: 93.75 microseconds
        // at 16000 Hz.
        const double tolerance = 1.5 / rate;
        if (startTime < *m_lastInputEnd - tolerance)
            return {};
        if (startTime > *m_lastInputEnd + tolerance) {
            // The partial frame is finished first, so that no frame mixes samples from both sides
            // of the gap. Finishing it may itself complete an utterance, which then precedes the
            // one closed here.
            output = consumePendingFrame();
            if (std::optional<Utterance> closed = closeAtPause())
                output.push_back(std::move(*closed));
        } else {
            // Small clock differences are dropped by continuing from the previous end, so frame
            // times stay contiguous.
            base = *m_lastInputEnd;
        }
    }

    const double probability = std::clamp(double(speechProbability), 0.0, 1.0);
    std::size_t offset = 0;
    while (offset < samples.size()) {
        if (m_pendingSamples.empty())
            m_pendingStart = base + double(offset) / rate;
        const std::size_t room = std::size_t(m_frameSampleCount) - m_pendingSamples.size();
        const std::size_t moved = std::min(samples.size() - offset, room);
        m_pendingSamples.insert(m_pendingSamples.end(), samples.begin() + std::ptrdiff_t(offset),
                                samples.begin() + std::ptrdiff_t(offset + moved));
        // Weighted by sample count, because a frame may span several runs. With 128 samples at 0.9
        // and 384 at 0.3, the mean over 512 is 0.45, which is quiet at the default threshold.
        m_pendingProbabilitySum += probability * double(moved);
        offset += moved;
        if (m_pendingSamples.size() == std::size_t(m_frameSampleCount)) {
            std::vector<Utterance> completed = consumePendingFrame();
            std::move(completed.begin(), completed.end(), std::back_inserter(output));
        }
    }
    m_lastInputEnd = base + count / rate;
    return output;
}

std::vector<UtteranceSegmenter::Utterance> UtteranceSegmenter::flush()
{
    std::vector<Utterance> output = consumePendingFrame();
    if (std::optional<Utterance> closed = closeAtPause())
        output.push_back(std::move(*closed));
    return output;
}

std::vector<UtteranceSegmenter::Utterance> UtteranceSegmenter::consumePendingFrame()
{
    if (m_pendingSamples.empty())
        return {};
    Frame frame;
    // Divided by the samples really held, so a partial frame from a gap or a flush gets a true
    // mean too.
    frame.probability = float(m_pendingProbabilitySum / double(m_pendingSamples.size()));
    frame.start = m_pendingStart;
    // An empty pending buffer is what makes the append loop record a new frame start, so buffer
    // and sum are reset together.
    frame.samples = std::exchange(m_pendingSamples, {});
    m_pendingProbabilitySum = 0;

    const bool speech = isSpeech(frame);
    // Quiet before speech never becomes part of an utterance.
    if (!speech && m_frames.empty())
        return {};
    const long long count = (long long)frame.samples.size();
    m_frames.push_back(std::move(frame));
    m_openSampleCount += count;
    m_trailingQuietSamples = speech ? 0 : m_trailingQuietSamples + count;

    // The pause is tested before the length, so an utterance that meets both limits is closed with
    // its trailing quiet removed instead of being split. With the defaults, 19 quiet frames (9728
    // samples) reach the 9600 needed.
    if (m_trailingQuietSamples >= m_silenceSampleCount) {
        std::vector<Utterance> output;
        if (std::optional<Utterance> closed = closeAtPause())
            output.push_back(std::move(*closed));
        return output;
    }
    if (m_openSampleCount < m_maximumSampleCount)
        return {};

    // Too long: split at the quietest frame near the maximum, keeping that
    // frame and the quiet before it in the part that goes.
    const std::size_t boundary = quietestBoundary();
    // Copied out before the erase below removes these frames from the open utterance.
    const std::vector<Frame> head(m_frames.begin(), m_frames.begin() + std::ptrdiff_t(boundary));
    std::optional<Utterance> utterance = makeUtterance(head);
    m_frames.erase(m_frames.begin(), m_frames.begin() + std::ptrdiff_t(boundary));
    // The remainder must begin with speech as well, so quiet frames at its front go. If no speech
    // is left, nothing stays open.
    const auto firstSpeech = std::find_if(m_frames.begin(), m_frames.end(),
                                          [this](const Frame &open) { return isSpeech(open); });
    m_frames.erase(m_frames.begin(), firstSpeech);
    m_openSampleCount = 0;
    for (const Frame &open : m_frames)
        m_openSampleCount += (long long)open.samples.size();
    // Recounted because some of the quiet frames counted so far may have left with the head or
    // been erased.
    m_trailingQuietSamples = trailingQuietTotal();
    std::vector<Utterance> output;
    if (utterance)
        output.push_back(std::move(*utterance));
    return output;
}

long long UtteranceSegmenter::trailingQuietTotal() const
{
    long long total = 0;
    for (auto frame = m_frames.rbegin(); frame != m_frames.rend() && !isSpeech(*frame); ++frame)
        total += (long long)frame->samples.size();
    return total;
}

// Gives the number of frames to cut off, not an index. It is at least 1, so each split shortens
// the open utterance.
std::size_t UtteranceSegmenter::quietestBoundary() const
{
    // With the defaults a cut may fall from sample 272000 to 320000, so the first candidate is the
    // 532nd frame, ending at 272384, and the last is the 625th. The minimum speech length keeps a
    // wide search range from allowing a very short head.
    const long long earliest = std::max(m_maximumSampleCount - m_quietSearchSampleCount, m_minimumSpeechSampleCount);
    const long long latest = m_maximumSampleCount;
    long long endOffset = 0;
    std::optional<std::size_t> quietest;
    float lowest = 0;
    std::size_t withinLatest = 0;
    for (std::size_t index = 0; index < m_frames.size(); ++index) {
        endOffset += (long long)m_frames[index].samples.size();
        if (endOffset > latest)
            break;
        withinLatest = index + 1;
        // A later candidate wins a tie.
        if (endOffset >= earliest && (!quietest || m_frames[index].probability <= lowest)) {
            quietest = index;
            lowest = m_frames[index].probability;
        }
    }
    if (quietest)
        return *quietest + 1;
    // When no frame ends inside the range, as can happen with long frames, the cut takes as many
    // whole frames as fit.
    return std::max<std::size_t>(withinLatest, 1);
}

std::optional<UtteranceSegmenter::Utterance> UtteranceSegmenter::closeAtPause()
{
    // Drops the quiet that led to the closing, so the utterance ends with its last speech frame.
    while (!m_frames.empty() && !isSpeech(m_frames.back()))
        m_frames.pop_back();
    std::optional<Utterance> utterance = makeUtterance(m_frames);
    // Cleared even when there was too little speech, so a short noise does not add to the next
    // utterance.
    m_frames.clear();
    m_openSampleCount = 0;
    m_trailingQuietSamples = 0;
    return utterance;
}

std::optional<UtteranceSegmenter::Utterance> UtteranceSegmenter::makeUtterance(const std::vector<Frame> &frames) const
{
    if (frames.empty())
        return std::nullopt;
    // Quiet frames between speech stay in the audio but do not count towards the minimum. With the
    // defaults, four full speech frames (2048 samples) are enough and three (1536) are not.
    long long speechSamples = 0;
    std::size_t total = 0;
    for (const Frame &frame : frames) {
        total += frame.samples.size();
        if (isSpeech(frame))
            speechSamples += (long long)frame.samples.size();
    }
    if (speechSamples < m_minimumSpeechSampleCount)
        return std::nullopt;
    Utterance utterance;
    utterance.samples.reserve(total);
    for (const Frame &frame : frames)
        utterance.samples.insert(utterance.samples.end(), frame.samples.begin(), frame.samples.end());
    utterance.start = frames.front().start;
    utterance.end = frames.back().start + double(frames.back().samples.size()) / double(m_configuration.sampleRate);
    return utterance;
}

} // namespace vrell
