/*
 * Maps the key code of a left or right modifier key to the flag shared by its family.
 */
#include "Keys/KeyVocabulary.h"

namespace vrell {

std::optional<quint64> modifierFamilyFlag(quint16 keyCode)
{
    switch (keyCode) {
    case KeyCode::RightCommand:
    case KeyCode::LeftCommand:
        return ModifierFlag::Command;
    case KeyCode::LeftShift:
    case KeyCode::RightShift:
        return ModifierFlag::Shift;
    case KeyCode::LeftOption:
    case KeyCode::RightOption:
        return ModifierFlag::Option;
    case KeyCode::LeftControl:
    case KeyCode::RightControl:
        return ModifierFlag::Control;
    case KeyCode::Fn:
        return ModifierFlag::SecondaryFn;
    // CapsLock lands here too: it has a key code but no flag in ModifierFlag.
    default:
        return std::nullopt;
    }
}

} // namespace vrell
