#pragma once

#include <QtGlobal>

namespace vrell::WindowRoles {

// Marks the native window `windowId` (QWidget::winId()) as one that the
// desktop's taskbar and pager leave out, as a floating panel should be.
// Call it before each show: the window manager drops the mark when the
// window is hidden. Does nothing off X11.
void keepOffTaskbar(quintptr windowId);

} // namespace vrell::WindowRoles
