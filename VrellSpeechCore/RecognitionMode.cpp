/*
 * Maps each mode to a fixed text and back. The way back compares against the forward mapping, so
 * the two directions can't disagree.
 */
#include "RecognitionMode.h"

namespace vrell::RecognitionModes {

QString rawValue(RecognitionMode mode)
{
    switch (mode) {
    case RecognitionMode::Fast:
        return QStringLiteral("fast");
    case RecognitionMode::Multilingual:
        return QStringLiteral("multilingual");
    }
    Q_UNREACHABLE();
}

std::optional<RecognitionMode> fromRawValue(const QString &raw)
{
    for (const RecognitionMode mode : allCases) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

} // namespace vrell::RecognitionModes
