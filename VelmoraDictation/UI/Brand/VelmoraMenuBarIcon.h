#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

class QPainter;

namespace vrell::VelmoraMenuBarIcon {

enum class State { idle, recording, transcribing, meeting };

// Tray appearance: a light panel gets a dark glyph, a dark panel a light one;
// a panel of unknown shade gets the brand mark's filled form, a light glyph
// on violet, which reads on any panel.
enum class Appearance { light, dark, anyPanel };

inline constexpr int side = 18;

QString accessibilityDescription(State state);

// Draws the 18 × 18-point template (only alpha counts) in black:
// the product glyph and, unless idle, the state's badge in the lower-right
// corner behind a cleared halo.
void paintTemplate(QPainter &painter, State state);

// The template rendered at a device pixel ratio, tinted for an appearance
// (or set on the filled mark).
QImage image(State state, Appearance appearance, qreal devicePixelRatio = 1);
QIcon icon(State state, Appearance appearance);

} // namespace vrell::VelmoraMenuBarIcon
