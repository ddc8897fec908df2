#pragma once

#include "UtteranceSegmenter.h"

namespace vrell {

// The meeting pipeline's limits and its segmenters' settings; the defaults
// are the values a meeting session passes. Spelled MeetingPipeline::Configuration.
struct MeetingPipelineConfiguration {
    // Audio a track may have waiting in the inbox.
    double maximumQueuedSecondsPerTrack = 45.0;
    int maximumQueuedChunksPerTrack = 512;
    // Largest chunk admitted.
    int maximumChunkSamples = 32000;
    // Lowest decoder confidence whose text becomes a segment.
    float minimumConfidence = 0.2f;
    UtteranceSegmenter::Configuration segmenter;

    friend bool operator==(const MeetingPipelineConfiguration &, const MeetingPipelineConfiguration &) = default;
};

} // namespace vrell
