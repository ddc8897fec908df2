#pragma once

#include <QDir>
#include <QSize>
#include <functional>

class QWidget;

namespace vrell {

// Runs a gallery tool, which renders views to PNG for review: an application
// on the offscreen platform (unless another is named), the "--out DIR"
// folder created when missing, then `render` into its folders "light" and
// "dark", under the application's palette of each. Gives the exit status:
// 0 when every image was written, 2 for a missing folder, 1 otherwise.
int runGallery(int &argc, char **argv, const char *toolName, const std::function<bool(const QDir &)> &render);

// Runs the event loop for a moment: what views postponed (a restyle after a
// new palette, a layout) happens, as it would on screen before a paint.
void settleEvents();

// Draws `view` shown at `size` (taller where its pages need it to show
// whole), at twice its scale, into "<name>.png" in `out`.
bool saveView(QWidget &view, const QSize &size, const QDir &out, const QString &name);
// Draws `view` as it is now, at `size` and twice its scale, into "<name>.png" in `out`.
bool savePicture(QWidget &view, const QSize &size, const QDir &out, const QString &name);
// Draws the shown `view` `size` wide and as tall as its pages need to show
// whole, none scrolled (at least `size` tall), as savePicture does; false,
// drawing nothing, when they cannot.
bool saveWhole(QWidget &view, const QSize &size, const QDir &out, const QString &name);

} // namespace vrell
