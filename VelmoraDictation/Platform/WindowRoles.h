#pragma once

#include <QtGlobal>

namespace vrell::WindowRoles {

// Marks the native window `windowId` (QWidget::winId()) as one that the
// desktop's taskbar and pager leave out, as a floating panel should be.
// Call it before each show: the window manager drops the mark when the
// window is hidden. Does nothing off X11.
void keepOffTaskbar(quintptr windowId);

// Makes the native window `windowId` a group of its own for the window
// manager, apart from the application's other windows: one that hides the
// utility windows of an application while another is active (KWin does)
// then keeps it shown, as a floating panel over the user's work must be.
// Call it before the window is first shown. Does nothing off X11.
void standAlone(quintptr windowId);

} // namespace vrell::WindowRoles
