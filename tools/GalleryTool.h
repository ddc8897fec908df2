#pragma once

#include <QDir>
#include <functional>

namespace vrell {

// Runs a gallery tool, which renders views to PNG for review: an application
// on the offscreen platform (unless another is named), the "--out DIR"
// folder created when missing, then `render` into it. Gives the exit status:
// 0 when every image was written, 2 for a missing folder, 1 otherwise.
int runGallery(int &argc, char **argv, const char *toolName, const std::function<bool(const QDir &)> &render);

} // namespace vrell
