/*
 * Maps polish levels to their text form and back; fromRawValue() searches with rawValue(), so a
 * new level needs both a case there and an entry in allCases.
 */
#include "PolishLevel.h"

namespace vrell::PolishLevels {

QString rawValue(PolishLevel level)
{
    switch (level) {
    case PolishLevel::Off:
        return QStringLiteral("off");
    case PolishLevel::Light:
        return QStringLiteral("light");
    case PolishLevel::Standard:
        return QStringLiteral("standard");
    }
    Q_UNREACHABLE();
}

std::optional<PolishLevel> fromRawValue(const QString &raw)
{
    for (const PolishLevel level : allCases) {
        if (rawValue(level) == raw)
            return level;
    }
    return std::nullopt;
}

} // namespace vrell::PolishLevels
