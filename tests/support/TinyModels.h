#pragma once

#include <QByteArray>
#include <QString>

// Model files of a few kilobytes (Parakeet) or about a megabyte (Whisper,
// whose vocabulary size is fixed) with seeded random weights, in the ggml
// layouts whisper.cpp's parakeet and whisper libraries load. They prove
// loading and the inference plumbing, not recognition quality.
namespace vrell::testing::TinyModels {

// Vocabulary: "<unk>", "<s>", "</s>", "▁hel", "lo", "▁wor", "ld", "▁a", "b", ".".
QByteArray parakeet(unsigned seed = 42);
// A multilingual (100-language) Whisper with one encoder and one decoder layer.
QByteArray whisper(unsigned seed = 42);

// Writes `bytes` to `path`, creating parent folders.
void write(const QString &path, const QByteArray &bytes);

} // namespace vrell::testing::TinyModels
