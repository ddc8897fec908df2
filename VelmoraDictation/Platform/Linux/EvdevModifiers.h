#pragma once

#include "Keys/KeyVocabulary.h"

#include <QtGlobal>
#include <algorithm>
#include <array>

namespace vrell::EvdevModifiers {

inline constexpr int leftShift = 42;

// A modifier's two keys by evdev code, the left one first.
struct Keys {
    quint64 flag; // macOS flag bit
    int left;
    int right;
};

inline constexpr std::array every{Keys{ModifierFlag::Control, 29, 97}, Keys{ModifierFlag::Shift, leftShift, 54},
                                  Keys{ModifierFlag::Option, 56, 100}, Keys{ModifierFlag::Command, 125, 126}};

// Ctrl, Shift, Alt or Meta, either side.
inline bool isModifier(int evdevCode)
{
    return std::any_of(every.cbegin(), every.cend(),
                       [evdevCode](const Keys &keys) { return keys.left == evdevCode || keys.right == evdevCode; });
}

} // namespace vrell::EvdevModifiers
