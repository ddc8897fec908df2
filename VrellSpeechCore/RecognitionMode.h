#pragma once

#include <QString>
#include <array>
#include <optional>

namespace vrell {

enum class RecognitionMode { Fast, Multilingual };

namespace RecognitionModes {

inline constexpr std::array<RecognitionMode, 2> allCases{RecognitionMode::Fast, RecognitionMode::Multilingual};

QString rawValue(RecognitionMode mode);
// Exact raw values only ("fast", "multilingual").
std::optional<RecognitionMode> fromRawValue(const QString &rawValue);

} // namespace RecognitionModes
} // namespace vrell
