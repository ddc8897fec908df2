#pragma once

#include "TinyModels.h"

namespace vrell::bench {

// Parakeet TDT 0.6B v3 as the application ships it (its matrices in q8_0):
// 24 conformer layers of width 1024 with 8 heads, 128 mel bands, 8x
// subsampling with 256 channels, a two-layer prediction network of 640, 8192
// tokens and 5 durations.
inline testing::TinyModels::ParakeetShape realParakeet()
{
    testing::TinyModels::ParakeetShape shape;
    shape.vocabulary = 8192;
    shape.audioContext = 5000;
    shape.state = 1024;
    shape.heads = 8;
    shape.layers = 24;
    shape.mels = 128;
    shape.fft = 512;
    shape.subsampling = 8;
    shape.channels = 256;
    shape.convKernel = 9;
    shape.predictionDim = 640;
    shape.predictionLayers = 2;
    shape.durations = 5;
    shape.maxTokens = 10;
    shape.weights = testing::TinyModels::ParakeetShape::Weights::q8_0;
    shape.speechLikeDecoding = true;
    return shape;
}

} // namespace vrell::bench
