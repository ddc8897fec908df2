/*
 * Picks the keystroke that pastes into a window from the window's class name. The class is
 * lower-cased and looked up whole in a table of terminals, and a class missing from it gets
 * Control+V on the clipboard. The table holds two other chords: Control+Shift+V, and Shift+Insert
 * for the xterm and rxvt family, where Insert is written as KeyCode::Help.
 */
#include "PasteChord.h"

#include "Keys/KeyVocabulary.h"

#include <QHash>

namespace vrell {

namespace {

constexpr PasteChord controlV{KeyCode::V, ModifierFlag::Control, PasteChord::Selection::Clipboard};
// The trailing false is selectsWithShiftArrows; controlV leaves it out and so keeps the default of
// true.
constexpr PasteChord controlShiftV{KeyCode::V, ModifierFlag::Control | ModifierFlag::Shift,
                                   PasteChord::Selection::Clipboard, false};
// xterm and rxvt paste the primary selection on Shift+Insert and have no
// clipboard paste key by default.
constexpr PasteChord shiftInsert{KeyCode::Help, ModifierFlag::Shift, PasteChord::Selection::Primary, false};

// Keys must be written in lower case, because the lookup lower-cases the class first; an entry
// with a capital would never match.
const QHash<QString, PasteChord> &terminalChords()
{
    // Built on the first call and then shared by later ones.
    static const QHash<QString, PasteChord> chords{
        {QStringLiteral("xterm"), shiftInsert},
        {QStringLiteral("uxterm"), shiftInsert},
        {QStringLiteral("urxvt"), shiftInsert},
        {QStringLiteral("rxvt"), shiftInsert},
        {QStringLiteral("rxvt-unicode"), shiftInsert},
        {QStringLiteral("gnome-terminal"), controlShiftV},
        {QStringLiteral("gnome-terminal-server"), controlShiftV},
        {QStringLiteral("konsole"), controlShiftV},
        {QStringLiteral("xfce4-terminal"), controlShiftV},
        {QStringLiteral("mate-terminal"), controlShiftV},
        {QStringLiteral("lxterminal"), controlShiftV},
        {QStringLiteral("qterminal"), controlShiftV},
        {QStringLiteral("terminator"), controlShiftV},
        {QStringLiteral("tilix"), controlShiftV},
        {QStringLiteral("alacritty"), controlShiftV},
        {QStringLiteral("kitty"), controlShiftV},
        {QStringLiteral("st-256color"), controlShiftV},
        {QStringLiteral("st"), controlShiftV},
        {QStringLiteral("org.wezfurlong.wezterm"), controlShiftV},
        {QStringLiteral("foot"), controlShiftV},
        {QStringLiteral("sakura"), controlShiftV},
        {QStringLiteral("terminology"), controlShiftV},
        {QStringLiteral("guake"), controlShiftV},
        {QStringLiteral("tilda"), controlShiftV},
        {QStringLiteral("kgx"), controlShiftV},
        {QStringLiteral("com.raggesilver.blackbox"), controlShiftV},
    };
    return chords;
}

} // namespace

PasteChord PasteChord::forWindowClass(const QString &windowClass)
{
    // "XTerm" becomes "xterm" and gives shiftInsert; an empty class gives controlV.
    return terminalChords().value(windowClass.toLower(), controlV);
}

} // namespace vrell
