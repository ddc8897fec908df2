#pragma once

#include <QString>

namespace vrell::PasteChord {

// The modifiers (macOS flag bits) of the paste keystroke on V for a window
// of this class: Control, or Control+Shift for terminals.
quint64 modifiersForWindowClass(const QString &windowClass);

} // namespace vrell::PasteChord
