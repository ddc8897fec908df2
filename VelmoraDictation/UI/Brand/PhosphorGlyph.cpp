/*
 * Converts pictograms between their enumerators, their file base names and the keys their images
 * are stored under. One table holds the pairs: going to a name indexes it by enumerator, going
 * back searches it, and the list of all glyphs is copied out of it. A weight's name comes from a
 * switch, and an image key joins the two names.
 */
#include "PhosphorGlyph.h"

#include <algorithm>

namespace vrell::Phosphor {
namespace {

struct GlyphName {
    PhosphorGlyph glyph;
    const char *rawValue;
};

using G = PhosphorGlyph;
// The entries stand in the enumerators' order, because rawValue() uses the enumerator as an index:
// G::check has the value 9, so entry 9 must be "check". An entry out of place would name the wrong
// image without any error. A new glyph goes to the same place in both lists, and the count of 46
// grows here and in allGlyphs().
constexpr std::array<GlyphName, 46> glyphNames{{
    {G::arrowCircleDown, "arrow-circle-down"},
    {G::arrowClockwise, "arrow-clockwise"},
    {G::arrowElbowDownRight, "arrow-elbow-down-right"},
    {G::arrowRight, "arrow-right"},
    {G::arrowUpRight, "arrow-up-right"},
    {G::bookOpenText, "book-open-text"},
    {G::brain, "brain"},
    {G::browser, "browser"},
    {G::chatCircleText, "chat-circle-text"},
    {G::check, "check"},
    {G::checkCircle, "check-circle"},
    {G::circle, "circle"},
    {G::circleHalf, "circle-half"},
    {G::clipboardText, "clipboard-text"},
    {G::clockCounterClockwise, "clock-counter-clockwise"},
    {G::command, "command"},
    {G::copy, "copy"},
    {G::cpu, "cpu"},
    {G::desktop, "desktop"},
    {G::dotsThree, "dots-three"},
    {G::exportGlyph, "export"},
    {G::eye, "eye"},
    {G::handPalm, "hand-palm"},
    {G::info, "info"},
    {G::keyboard, "keyboard"},
    {G::magnifyingGlass, "magnifying-glass"},
    {G::microphone, "microphone"},
    {G::microphoneSlash, "microphone-slash"},
    {G::notebook, "notebook"},
    {G::pauseCircle, "pause-circle"},
    {G::puzzlePiece, "puzzle-piece"},
    {G::radioButton, "radio-button"},
    {G::shieldCheck, "shield-check"},
    {G::slidersHorizontal, "sliders-horizontal"},
    {G::squaresFour, "squares-four"},
    {G::stopCircle, "stop-circle"},
    {G::textCursor, "cursor-text"}, // the icon family's own name
    {G::textbox, "textbox"},
    {G::trash, "trash"},
    {G::userCircle, "user-circle"},
    {G::warning, "warning"},
    {G::warningCircle, "warning-circle"},
    {G::waveform, "waveform"},
    {G::wifiSlash, "wifi-slash"},
    {G::wrench, "wrench"},
    {G::xCircle, "x-circle"},
}};

} // namespace

const std::array<PhosphorGlyph, 46> &allGlyphs()
{
    // Filled on the first call and kept for the whole run, so the returned reference stays valid.
    static const auto glyphs = [] {
        std::array<PhosphorGlyph, 46> result{};
        std::ranges::transform(glyphNames, result.begin(), &GlyphName::glyph);
        return result;
    }();
    return glyphs;
}

const std::array<PhosphorWeight, 3> &allWeights()
{
    static constexpr std::array weights{PhosphorWeight::regular, PhosphorWeight::fill, PhosphorWeight::duotone};
    return weights;
}

QString rawValue(PhosphorGlyph glyph)
{
    return QString::fromLatin1(glyphNames[std::size_t(glyph)].rawValue);
}

QString rawValue(PhosphorWeight weight)
{
    switch (weight) {
    case PhosphorWeight::regular:
        return QStringLiteral("regular");
    case PhosphorWeight::fill:
        return QStringLiteral("fill");
    case PhosphorWeight::duotone:
        return QStringLiteral("duotone");
    }
    // Reached only by a value that is no enumerator; the name is then a null string.
    return {};
}

std::optional<PhosphorGlyph> glyph(const QString &value)
{
    // The match is exact and case-sensitive: "cursor-text" finds G::textCursor, while
    // "text-cursor" finds nothing.
    const auto found = std::ranges::find_if(
        glyphNames, [&](const GlyphName &name) { return value == QLatin1String(name.rawValue); });
    if (found == glyphNames.end())
        return std::nullopt;
    return found->glyph;
}

QString imageKey(PhosphorGlyph glyph, PhosphorWeight weight)
{
    return rawValue(glyph) + QLatin1Char('-') + rawValue(weight);
}

} // namespace vrell::Phosphor
