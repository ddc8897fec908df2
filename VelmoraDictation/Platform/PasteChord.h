#pragma once

#include <QString>

namespace vrell {

// The keystroke that pastes in a window and the selection it pastes from.
// Most windows paste the clipboard on Control+V; terminals read Control+V as
// a literal character, and some of them paste only the primary selection.
struct PasteChord {
    enum class Selection { Clipboard, Primary };

    quint16 keyCode = 0; // macOS virtual key code
    quint64 modifiers = 0; // macOS flag bits
    Selection selection = Selection::Clipboard;
    // Whether Shift with the arrow keys selects text there; a terminal sends
    // them on to the program it runs, which may read them as characters.
    bool selectsWithShiftArrows = true;

    // By the window's class name (WM_CLASS), whatever its case.
    static PasteChord forWindowClass(const QString &windowClass);

    friend bool operator==(const PasteChord &, const PasteChord &) = default;
};

} // namespace vrell
