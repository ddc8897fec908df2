#pragma once

#include <QColor>
#include <QPalette>
#include <functional>

class QWidget;

// Colours a widget takes from its palette once (a glyph drawn into an icon,
// a role set to a shade of another) go stale when the palette changes: the
// application's appearance, or a tinted parent. These keep them current.
namespace vrell::VelmoraBrand {

// Runs `restyle` now and again whenever `widget`'s palette changes.
void followPalette(QWidget &widget, std::function<void()> restyle);

// Runs `widget`'s followers again, after something they read besides the
// palette changed (a preference of the desktop).
void restyle(QWidget &widget);

// Keeps `role` of `widget`'s palette at `derive` of the palette it inherits
// (its parent's, or the application's for a window), in every colour group,
// derived again whenever the inherited palette changes.
void deriveRole(QWidget &widget, QPalette::ColorRole role, std::function<QColor(const QPalette &inherited)> derive);

} // namespace vrell::VelmoraBrand
