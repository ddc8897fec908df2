#pragma once

#include <QtGlobal>
#include <optional>

namespace vrell::NativeKeyCodes {

// The stored key code (a macOS virtual key code) of the key that a window
// system's key event names by its native scan code; nothing for a key the
// stored vocabulary has no code for.
std::optional<quint16> macKeyCode(quint32 nativeScanCode);

} // namespace vrell::NativeKeyCodes
