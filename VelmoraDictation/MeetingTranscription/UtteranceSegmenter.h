#pragma once

#include <optional>
#include <vector>

namespace vrell {

// Cuts one track's stream of scored samples into utterances: stretches that
// begin with speech, hold enough of it, and end at a pause or are split
// before they grow too long. It re-frames the runs it is given, averages
// their probabilities per frame and decides where utterances begin and end;
// it analyses no audio itself. A plain value: its owner serialises calls and
// builds a new one to start afresh.
class UtteranceSegmenter {
public:
    // The caller's settings; the segmenter keeps a sanitised copy.
    struct Configuration {
        int sampleRate = 16000;
        float speechThreshold = 0.5f;
        double silenceDuration = 0.6;
        double minimumSpeechDuration = 0.12;
        double maximumUtteranceDuration = 20.0;
        double quietSearchDuration = 3.0;
        double frameDuration = 0.032;

        friend bool operator==(const Configuration &, const Configuration &) = default;
    };

    struct Utterance {
        std::vector<float> samples;
        // Seconds on the clock of the start times the caller passes.
        double start = 0;
        double end = 0;

        friend bool operator==(const Utterance &, const Utterance &) = default;
    };

    // The lowest sample rate a configuration may give: one sample period
    // then equals the longest frame.
    static constexpr int minimumSampleRate = 10;

    UtteranceSegmenter();
    // Throws std::invalid_argument for a sample rate below minimumSampleRate.
    explicit UtteranceSegmenter(const Configuration &configuration);

    // One run of samples sharing one speech probability; gives the utterances
    // it completes, oldest first. Unusable or overlapping input is ignored.
    std::vector<Utterance> append(const std::vector<float> &samples, double startTime, float speechProbability);
    // Finishes the partial frame and closes the open utterance as at a pause;
    // the end of the input seen so far is kept for the continuity check.
    std::vector<Utterance> flush();

    const Configuration &configuration() const { return m_configuration; }
    int frameSampleCount() const { return m_frameSampleCount; }
    long long maximumSampleCount() const { return m_maximumSampleCount; }
    long long minimumSpeechSampleCount() const { return m_minimumSpeechSampleCount; }
    long long silenceSampleCount() const { return m_silenceSampleCount; }
    long long quietSearchSampleCount() const { return m_quietSearchSampleCount; }

private:
    struct Frame {
        std::vector<float> samples;
        double start = 0;
        float probability = 0;
    };

    bool isSpeech(const Frame &frame) const;
    std::vector<Utterance> consumePendingFrame();
    std::optional<Utterance> closeAtPause();
    std::size_t quietestBoundary() const;
    std::optional<Utterance> makeUtterance(const std::vector<Frame> &frames) const;
    long long trailingQuietTotal() const;

    Configuration m_configuration;
    int m_frameSampleCount = 1;
    long long m_maximumSampleCount = 1;
    long long m_minimumSpeechSampleCount = 1;
    long long m_silenceSampleCount = 1;
    long long m_quietSearchSampleCount = 0;
    std::vector<Frame> m_frames;
    long long m_openSampleCount = 0;
    long long m_trailingQuietSamples = 0;
    std::vector<float> m_pendingSamples;
    double m_pendingStart = 0;
    double m_pendingProbabilitySum = 0;
    std::optional<double> m_lastInputEnd;
};

} // namespace vrell
