#pragma once

#include <QString>
#include <array>
#include <optional>

namespace vrell {

// How much clean-up the text polisher does.
enum class PolishLevel { Off, Light, Standard };

namespace PolishLevels {

inline constexpr std::array<PolishLevel, 3> allCases{PolishLevel::Off, PolishLevel::Light, PolishLevel::Standard};

QString rawValue(PolishLevel level);
// Exact raw values only ("off", "light", "standard").
std::optional<PolishLevel> fromRawValue(const QString &rawValue);

} // namespace PolishLevels
} // namespace vrell
