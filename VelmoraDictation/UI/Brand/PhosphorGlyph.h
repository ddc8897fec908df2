#pragma once

#include <QString>
#include <array>
#include <optional>

namespace vrell {

// The closed set of pictograms the views name; each raw value is the base
// name of the glyph's files in the Phosphor icon family.
enum class PhosphorGlyph {
    arrowCircleDown,
    arrowClockwise,
    arrowElbowDownRight,
    arrowRight,
    arrowUpRight,
    bookOpenText,
    brain,
    browser,
    chatCircleText,
    check,
    checkCircle,
    circle,
    circleHalf,
    clipboardText,
    clockCounterClockwise,
    command,
    copy,
    cpu,
    desktop,
    dotsThree,
    exportGlyph,
    eye,
    handPalm,
    info,
    keyboard,
    magnifyingGlass,
    microphone,
    microphoneSlash,
    notebook,
    pauseCircle,
    puzzlePiece,
    radioButton,
    shieldCheck,
    slidersHorizontal,
    squaresFour,
    stopCircle,
    textCursor,
    textbox,
    trash,
    userCircle,
    warning,
    warningCircle,
    waveform,
    wifiSlash,
    wrench,
    xCircle,
};

enum class PhosphorWeight { regular, fill, duotone };

namespace Phosphor {

// Every glyph and weight in declaration order.
const std::array<PhosphorGlyph, 46> &allGlyphs();
const std::array<PhosphorWeight, 3> &allWeights();

QString rawValue(PhosphorGlyph glyph);
QString rawValue(PhosphorWeight weight);
std::optional<PhosphorGlyph> glyph(const QString &rawValue);
// The image key of a glyph in a weight, such as "check-circle-fill".
QString imageKey(PhosphorGlyph glyph, PhosphorWeight weight);

} // namespace Phosphor
} // namespace vrell
