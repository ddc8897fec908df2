#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// Model files of a few kilobytes (Parakeet) or about a megabyte (Whisper,
// whose vocabulary size is fixed) with seeded random weights, in the ggml
// layouts whisper.cpp's parakeet and whisper libraries load. They prove
// loading and the inference plumbing, not recognition quality.
namespace vrell::testing::TinyModels {

// The dimensions of a Parakeet TDT model; the defaults make the tiny one.
struct ParakeetShape {
    int32_t vocabulary = 10;
    int32_t audioContext = 3200;
    int32_t state = 8;
    int32_t heads = 2;
    int32_t layers = 1;
    int32_t mels = 16;
    int32_t fft = 64;
    int32_t subsampling = 8;
    int32_t channels = 4;
    int32_t convKernel = 3;
    int32_t predictionDim = 8;
    int32_t predictionLayers = 1;
    int32_t durations = 2;
    int32_t maxTokens = 5;
    // How the matrices are stored: single precision, half precision (as the
    // converter writes a full model) or 8-bit blocks (q8_0, as the
    // application ships the model); biases, norms and convolutions stay single.
    enum class Weights { single, half, q8_0 };
    Weights weights = Weights::single;
    // Random weights emit a token at every step; this makes the joint
    // network prefer blanks instead, so decoding costs what it does on speech.
    bool speechLikeDecoding = false;
};

// Vocabulary: "<unk>", "<s>", "</s>", "▁hel", "lo", "▁wor", "ld", "▁a", "b", ".".
QByteArray parakeet(unsigned seed = 42);
// A model of any shape; tokens past the ten above are "▁t" and their number.
QByteArray parakeet(const ParakeetShape &shape, unsigned seed = 42);
// A tiny Parakeet whose random weights write words for any recording (the
// default seed's joint network writes none), for roads that must carry text.
QByteArray wordyParakeet();
// A multilingual (100-language) Whisper with one encoder and one decoder layer.
QByteArray whisper(unsigned seed = 42);

// whisper.cpp's Silero voice-activity model: the library fixes its layout,
// so this one has the real model's dimensions (under a megabyte).
QByteArray sileroVoiceActivity(unsigned seed = 42);

// Writes `bytes` to `path`, creating parent folders.
void write(const QString &path, const QByteArray &bytes);
// Writes `bytes` to `path` as a fetch from the model hub leaves a model:
// with the digest of the bytes recorded beside it as the listed one.
void place(const QString &path, const QByteArray &bytes);

} // namespace vrell::testing::TinyModels
