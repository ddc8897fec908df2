/*
 * Tests a proposed meeting shortcut first on its own, then against the dictation hotkey, and
 * returns the message for the first rule it breaks.
 */
#include "MeetingShortcut.h"

namespace vrell::MeetingShortcut {

std::optional<QString> problem(const Hotkey &meeting, const Hotkey &dictation)
{
    // Shift does not satisfy the last test: Shift+M is refused here, while Control+Shift+M goes on
    // to the comparison below.
    if (meeting.isModifierKey || meeting.keyCode == KeyCode::Escape
        || (meeting.modifiers & (ModifierFlag::Control | ModifierFlag::Command)) == 0) {
        return QStringLiteral("Choose a key with Control or Command. A modifier alone, plain typing and Escape "
                              "are reserved for dictation and session controls.");
    }
    if (!dictation.isModifierKey) {
        // Bits outside the mask are ignored, so they cannot make two equal chords look different.
        if (meeting.keyCode == dictation.keyCode
            && (meeting.modifiers & ModifierFlag::Matched) == (dictation.modifiers & ModifierFlag::Matched)) {
            return QStringLiteral("This is also your dictation shortcut. Choose a different meeting shortcut.");
        }
        return std::nullopt;
    }
    // The engine begins a dictation whenever this family goes down, whichever side.
    const auto family = modifierFamilyFlag(dictation.keyCode);
    // With a Control key for dictation, Control+M is refused and Command+M passes.
    if (!family || (meeting.modifiers & *family) == 0)
        return std::nullopt;
    // Every modifier key with a family has a fixed, layout-independent name.
    const QString dictationName = Hotkey::modifierSymbols(dictation.modifiers)
        + *Hotkey::fixedKeyName(dictation.keyCode);
    return QStringLiteral("This includes your dictation key (%1). Choose a meeting shortcut without that modifier.")
        .arg(dictationName);
}

} // namespace vrell::MeetingShortcut
